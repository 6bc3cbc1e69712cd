#pragma once

#include <cstdint>
#include <vector>

#include "input/ControlEdge.h"

class CRCXComm;

// What the tower last took for each control of one poll thread (its make, or
// not: its break, or nothing yet), and which of the thread's records (a
// gamepad, the keyboard) must be brought up to date once the link is open
// again. Only a frame written whole changes what the tower took; a message
// of 0 sends nothing, and a break of 0 leaves nothing owed.
//
// A record falls behind when the link is seen closed or lost (a frame that
// could not be written because of it, a pass that finds it so) and when the
// link is about to close or move (LinkLeaving). The first compare of the
// record with the link open again (Comms on, a change of port, a lost tower
// found) catches it up (CatchUpFrame), in the poll's order: a control held
// now sends its make unless that make is the last frame the tower took; a
// control up whose make the tower took last sends its break. A record whose
// device cannot be read stays behind until it can. Frames dropped meanwhile
// are not queued: only the state of now is sent.
//
// The link is looked at (its lock taken) at most once a pass, and only while
// some control is pressed or made, so an idle pass takes no lock of the link:
// an idle record has nothing to catch up.
//
// Threads: the poll thread only, or the user-interface thread while it holds
// that thread (input/PollHold.h); no lock of its own. Allocates only in the
// constructor; nothing throws after it.
class CTowerMemory {
public:
    // `pLink` may be null: nothing is sent, nothing remembered.
    CTowerMemory(CRCXComm* pLink, int records, int controls);

    // Starts a pass. `pressed`: some control of the thread has a pressed flag
    // other than CONTROL_UP.
    void BeginPass(bool pressed);
    // Whether the link is open in this pass; looked at once, when first asked.
    bool LinkOpen();
    // Whether `record` is to be caught up in this compare: it is behind and
    // the link is open. It is then no longer behind.
    bool CatchUp(int record);
    // Sends the make or break `message` of `control` through the link and
    // remembers what the tower took.
    void Send(int record, int control, ControlFrame frame, std::uint8_t message);
    // Whether the make is the last frame the tower took for the control.
    bool Made(int record, int control) const;
    bool AnyMade() const;
    // The link is about to close or move: every record is behind.
    void LinkLeaving();

private:
    enum class Look { NotYet, Open, Closed };
    void SeenDown();

    CRCXComm* m_pLink;
    int m_nControls;
    std::vector<std::uint8_t> m_made;   // by record * controls + control: 1 made
    std::vector<std::uint8_t> m_behind; // by record: 1 behind
    Look m_look = Look::NotYet;         // the link in this pass
};
