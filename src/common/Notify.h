#pragma once

#include <cstdint>

// Notifications from the input sources and the frame to the main view.
// The first four numbers are those of the original Windows messages.
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_DEVICE_ADDED = WM_USER + 1; // wParam: CDevInfo*, lParam: 0
constexpr unsigned WM_PAD_EVENT = WM_USER + 2;    // wParam: CDevInfo*, lParam: control code 0..47
constexpr unsigned WM_COMMS_STATE = WM_USER + 3;  // wParam: 1 link on, 0 off (low byte counts)
constexpr unsigned WM_KEY_EVENT = WM_USER + 4;    // wParam: CDevInfo*, lParam: scan code, +0x10000000 on make
// A gamepad unplugged or plugged in again; wParam: CDevInfo*, lParam: one of the two below.
constexpr unsigned WM_DEVICE_STATE = WM_USER + 5;

constexpr std::intptr_t DEVICE_UNPLUGGED = 0;
constexpr std::intptr_t DEVICE_PLUGGED_IN = 1;
// The link lost its tower (a write found the device gone) or found it again;
// wParam: one of the two below, lParam: for TOWER_LOST the errno of that write.
constexpr unsigned WM_TOWER_STATE = WM_USER + 6;

constexpr std::uintptr_t TOWER_LOST = 0;
constexpr std::uintptr_t TOWER_FOUND = 1;

// A download's progress, from its thread: wParam the bytes sent and taken,
// lParam the bytes in all.
constexpr unsigned WM_DOWNLOAD_PROGRESS = WM_USER + 7;
// A download has ended; wParam: its result (RCXDownloadResult), lParam: 0.
constexpr unsigned WM_DOWNLOAD_DONE = WM_USER + 8;

// Bit 28 of a WM_KEY_EVENT's lParam marks a make.
constexpr std::intptr_t KEY_EVENT_MAKE = 0x10000000;

// Receiver of the notifications. Senders never look at a result.
//
// - WM_PAD_EVENT, WM_KEY_EVENT and WM_TOWER_STATE are asynchronous
//   (NotifyIsAsync): the receiver may queue them and return before handling
//   them, so a poll thread (or the link, which sends WM_TOWER_STATE while it
//   holds its lock) never waits for the window. It still handles them in the
//   order they were sent, and as each input event comes after its frame was
//   sent, a handled event's frame is always out already. What an event
//   points to (its record) must stay valid until the receiver has been closed.
// - WM_DOWNLOAD_PROGRESS and WM_DOWNLOAD_DONE are asynchronous too: a
//   download never waits for the window, so the window may wait for the
//   download's thread to end.
// - Every other message (WM_DEVICE_ADDED, WM_DEVICE_STATE, WM_COMMS_STATE)
//   is synchronous: Notify returns only once the receiver has handled it,
//   after every event the same thread sent before.
// - A closed receiver drops what it has not handled yet, queued events
//   included, and every later Notify returns at once.
class CNotifyTarget {
public:
    virtual ~CNotifyTarget() = default;
    virtual void Notify(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// True for the messages a receiver may handle after Notify has returned.
constexpr bool NotifyIsAsync(unsigned message)
{
    return message == WM_PAD_EVENT || message == WM_KEY_EVENT || message == WM_TOWER_STATE ||
           message == WM_DOWNLOAD_PROGRESS || message == WM_DOWNLOAD_DONE;
}
