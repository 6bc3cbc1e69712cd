#pragma once

class CDevInfo;

// What a gamepad record knows of the manager that owns it: the poll of a
// record tells its owner of every make and break it sent, and the owner
// passes that on (the gamepad manager notifies its view with a PadEvent).
// The record holds only this, so the records know nothing of the input
// module above them.
//
// Called on the gamepad poll thread, inside the manager's lock, or on the
// user-interface thread while it holds the poll thread. The owner outlives
// the records it owns.
class IPadOwner {
public:
    // The poll sent the message at `code` of `record`'s table (a control's
    // make at its code, its break PAD_BREAK_OFFSET further on).
    virtual void PadEventSent(CDevInfo* record, int code) = 0;

protected:
    IPadOwner() = default;
    ~IPadOwner() = default;
    IPadOwner(const IPadOwner&) = default;
    IPadOwner& operator=(const IPadOwner&) = default;
};
