#pragma once

#include <cstddef>
#include <variant>

// The notifications from the input sources, the link, a download and the
// frame to the windows: one small struct per message, named after it.
//
// Each says how it is delivered (`delivery`):
// - NotifyDelivery::Queued: the receiver may queue the event and return
//   before handling it, so a poll thread (or the link, which sends
//   TowerState while it holds its lock, or a download's thread) never waits
//   for the window. It still handles such events in the order they were
//   sent, and as each input event comes after its frame was sent, a handled
//   event's frame is always out already. What an event points to (its
//   record) must stay valid until the receiver has been closed. A download
//   never waits for the window, so the window may wait for the download's
//   thread to end.
// - NotifyDelivery::Waits: Notify returns only once the receiver has handled
//   the event, after every event the same thread sent before.
// A closed receiver drops what it has not handled yet, queued events
// included, and every later Notify returns at once.

class CDevInfo;
enum class RCXDownloadResult;

enum class NotifyDelivery { Waits, Queued };

// A device record to list: the creating thread at start, the gamepad poll
// thread for a new pad.
struct DeviceAdded {
    static constexpr NotifyDelivery delivery = NotifyDelivery::Waits;
    CDevInfo* device;
};

// The gamepad poll thread sent a make or break; `code` is the control code
// 0..47, the slot in the record's m_padMsg of the message that went out.
struct PadEvent {
    static constexpr NotifyDelivery delivery = NotifyDelivery::Queued;
    CDevInfo* device;
    int code;
};

// The keyboard poll thread sent the make or the break of a key.
struct KeyEvent {
    static constexpr NotifyDelivery delivery = NotifyDelivery::Queued;
    CDevInfo* device;
    int scanCode;
    bool make;
};

// The link is on or off; sent by the frame on the GUI thread.
struct CommsState {
    static constexpr NotifyDelivery delivery = NotifyDelivery::Waits;
    bool on;
};

enum class DevicePresence { Unplugged, PluggedIn };

// A gamepad unplugged or plugged in again, from the gamepad poll thread.
struct DeviceState {
    static constexpr NotifyDelivery delivery = NotifyDelivery::Waits;
    CDevInfo* device;
    DevicePresence presence;
};

enum class TowerPresence { Lost, Found };

// The link lost its tower (a write found the device gone; `error` is that
// write's errno) or found it again (`error` 0).
struct TowerState {
    static constexpr NotifyDelivery delivery = NotifyDelivery::Queued;
    TowerPresence presence;
    int error;
};

// A download's progress, from its thread: the bytes sent and taken so far,
// and the bytes in all.
struct DownloadProgress {
    static constexpr NotifyDelivery delivery = NotifyDelivery::Queued;
    std::size_t bytesDone;
    std::size_t bytesTotal;
};

// A download has ended; its thread sends nothing after this.
struct DownloadDone {
    static constexpr NotifyDelivery delivery = NotifyDelivery::Queued;
    RCXDownloadResult result;
};

using NotifyEvent = std::variant<DeviceAdded, PadEvent, KeyEvent, CommsState, DeviceState, TowerState,
                                 DownloadProgress, DownloadDone>;

// True for the events a receiver may handle after Notify has returned.
inline bool IsQueued(const NotifyEvent& event)
{
    return std::visit([](const auto& e) { return e.delivery == NotifyDelivery::Queued; }, event);
}

// Receiver of the notifications. Senders never look at a result.
class CNotifyTarget {
public:
    virtual ~CNotifyTarget() = default;
    virtual void Notify(const NotifyEvent& event) = 0;
};
