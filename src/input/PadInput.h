#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "common/Notify.h"
#include "model/DevInfo.h"
#include "platform/GamepadSystem.h"

class CRCXComm;
class IGamepadDevice;
class IGamepadSystem;

constexpr int MAX_PADS = 16;

// One poll of one gamepad: reads its state and, for every control whose
// state differs from the record's pressed flag, sends the mapped make or
// break message through `pLink` and notifies the owner's view with
// WM_PAD_EVENT (wParam the record, lParam the control code 0..47).
// Directions are compared first (Up, Down, Right, Left: held only at exactly
// -1000 or +1000), then buttons 1..20 (held when bit 0x80 is set). A read
// that reports lost input re-acquires the pad once and compares nothing; any
// other failed read does nothing. Allocates nothing.
// Runs on the gamepad poll thread, inside the manager's lock.
void PollDevice(CDevInfo* pDevInfo, CRCXComm* pLink);

// The gamepad manager: sets up the gamepads attached at construction, keeps
// one record per pad and polls them all about every 10 ms on its own thread.
//
// Threads and order (the contract that keeps shutdown free of deadlock):
// - The user-interface thread constructs and destroys the manager. The
//   constructor announces each record with WM_DEVICE_ADDED on the calling
//   thread before the poll thread starts.
// - The poll thread calls pView->Notify(WM_PAD_EVENT, ...) while it holds
//   m_lock, and Notify waits for the user-interface thread. So:
//   1. The view's Notify handlers never take m_lock.
//   2. Before destroying the manager, the user-interface thread closes the
//      view's notification target, after which Notify returns at once
//      without delivering (and a Notify already waiting returns).
//   3. Then it destroys the manager: the destructor sets m_bStop, joins the
//      poll thread (which finishes at most one sleep and one pass), then
//      unacquires and releases every pad and shuts the gamepad library down.
//      No break is sent for a control still held.
//   The view and the link must outlive the manager.
// - Only the user-interface thread changes m_padMsg of the records (through
//   StoreShared/CopyToShared); the poll thread reads the tables without the
//   lock and alone writes the pressed flags.
class CPadInput {
public:
    // Starts the gamepad library (`system`, or SDL when null), enumerates and
    // sets up the pads, announces their records and starts the poll thread.
    // Throws CMyError("Unable to create DirectInput") when the library cannot
    // be started and CMyError("Unable to Enunerate DirectInput Devices") when
    // the pads cannot be listed; nothing is left running then.
    CPadInput(CNotifyTarget* pView, CRCXComm* pLink, std::unique_ptr<IGamepadSystem> system = nullptr);
    virtual ~CPadInput();
    CPadInput(const CPadInput&) = delete;
    CPadInput& operator=(const CPadInput&) = delete;

    // Guards m_nLastPad and the records between set-up and the poll thread.
    std::recursive_mutex m_lock;
    // Set once, by the destructor.
    std::atomic<int> m_bStop{0};
    // Index of the last record in use; -1 while there is none. Written only
    // before the poll thread starts.
    int m_nLastPad = -1;
    CDevInfo m_pads[MAX_PADS];
    CNotifyTarget* m_pView;
    CRCXComm* m_pLink;

private:
    // Sets up the pad at `index` and adds its record; false once every
    // record is in use (the enumeration ends there).
    bool AddDevice(int index, const char* name);
    void PollThread();
    // Unacquires and releases every pad, then shuts the library down.
    void ReleaseAll();

    std::unique_ptr<IGamepadSystem> m_pDI;
    std::unique_ptr<IGamepadDevice> m_devices[MAX_PADS];
    std::thread m_pThread;
};
