#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/Notify.h"
#include "input/PollHold.h"
#include "input/TowerMemory.h"
#include "model/DevInfo.h"
#include "model/PadOwner.h"
#include "platform/GamepadSystem.h"

class CRCXComm;
class IGamepadDevice;
class IGamepadSystem;

constexpr int MAX_PADS = 16;

// One poll of one gamepad: reads its state and, for every control whose
// state differs from the record's pressed flag, sends the mapped make or
// break message through `pLink` and notifies the owner's view with a
// PadEvent (the record, the control code 0..47).
// Directions are compared first (Up, Down, Right, Left: held only at exactly
// -1000 or +1000), then buttons 1..20 (held when bit 0x80 is set). A control
// that the link released while it was held (CONTROL_RELEASED) sends its make
// again only once the link is open, and nothing when it is let go
// (input/ControlEdge.h). A read that reports lost input re-acquires the pad
// once and compares nothing; any other failed read does nothing. Allocates
// nothing. It keeps no memory of what the tower took: the manager's own
// passes do (see CPadInput), and bring the tower up to date when the link is
// back.
// Runs on the gamepad poll thread, inside the manager's lock.
void PollDevice(CDevInfo* pDevInfo, CRCXComm* pLink);

// How often the poll thread runs a pass: every 10 ms while at least one pad
// is plugged in; without one, a pass only looks for a pad being plugged in,
// and the slower cadence still sees it within a quarter of a second.
constexpr std::chrono::milliseconds PAD_POLL_INTERVAL{10};
constexpr std::chrono::milliseconds PAD_IDLE_INTERVAL{200};

// The gamepad manager: sets up the gamepads attached at construction, keeps
// one record per pad and polls them all about every 10 ms on its own thread
// (every PAD_IDLE_INTERVAL while no pad is plugged in). The library's device
// detection runs in BeginPass, on that thread.
//
// Plugging (all on the poll thread, at the start of a pass, after the
// library's update in BeginPass):
// - A pad that is unplugged releases its controls at once: for every control
//   it holds, the break is sent and notified as if the control had been let
//   go (directions, then buttons). Its device is released; the record stays,
//   with its mapping and instance number, and the view gets
//   DeviceState (DevicePresence::Unplugged).
// - A pad plugged in with the id (DeviceId) and name of an unplugged record
//   takes the first such record again and works as before; the view gets
//   DeviceState (DevicePresence::PluggedIn).
// - Any other pad plugged in takes the next unused record and instance
//   number, as at start, and is announced with DeviceAdded; once all 16
//   records are in use it is left alone.
//
// The link coming back: the manager remembers what the tower last took for
// every control of every record (CTowerMemory). When the link was closed or
// lost and is open again (Comms on, a change of port, a lost tower found),
// the first pass that reads a pad sends, in the poll's order, the make of
// each control held now whose make is not the last frame the tower took, and
// the break of each control let go whose make is (its break was dropped); an
// unplugged pad's record sends such breaks at the next pass. Each is
// notified as usual. Nothing the tower took is sent again, and the frames
// dropped meanwhile are not queued.
//
// Threads and order (the contract that keeps shutdown free of deadlock):
// - The user-interface thread constructs and destroys the manager. The
//   constructor announces each record with DeviceAdded on the calling
//   thread before the poll thread starts.
// - The poll thread calls pView->Notify while it holds m_lock. PadEvent
//   does not wait for the view (the target may queue it, common/Notify.h);
//   DeviceAdded and DeviceState for plugging do: Notify returns once
//   the user-interface thread has handled them. So:
//   1. The view's Notify handlers never take m_lock.
//   2. Before destroying the manager, the user-interface thread closes the
//      view's notification target, after which Notify returns at once
//      without delivering (and a Notify already waiting returns).
//   3. Then it destroys the manager: the destructor sets m_bStop and wakes
//      the poll thread from its sleep or its hold, joins it (it finishes at
//      most the pass it is in), then unacquires and releases every pad and
//      shuts the gamepad library down. The destructor sends no break: the
//      owner releases the held controls first (ReleaseHeldControls), while
//      the view's target is still open.
//   The view and the link must outlive the manager.
// - Only the user-interface thread changes m_padMsg of the records (through
//   StoreShared/CopyToShared); the poll thread reads the tables without the
//   lock and alone writes the pressed flags, except while it is held (see
//   ReleaseHeldControls), when only the user-interface thread does. A record, once announced, keeps
//   its address, name and instance number until the manager is destroyed.
class CPadInput final : public IPadOwner {
public:
    // Starts the gamepad library `system` (which the manager then owns),
    // enumerates and sets up the pads, announces their records and starts the
    // poll thread. Throws CMyError("Unable to create DirectInput") when the
    // library is null or cannot be started and CMyError("Unable to Enunerate
    // DirectInput Devices") when the pads cannot be listed; nothing is left
    // running then.
    CPadInput(CNotifyTarget* pView, CRCXComm* pLink, std::unique_ptr<IGamepadSystem> system);
    ~CPadInput();
    CPadInput(const CPadInput&) = delete;
    CPadInput& operator=(const CPadInput&) = delete;

    // The link is about to close or move (Exit, the close button, a signal,
    // Comms off, a change of port): stops the robot. User-interface thread.
    // Holds the poll thread between two passes (CPollHold: `serve` runs the
    // notifications it may be waiting on), then sends the break of every
    // control still held on every pad, in the poll's order (records in
    // order; Up, Down, Right, Left, then buttons 1..20), each followed by its
    // PadEvent, as if it had been let go. Such a control counts as
    // released (CONTROL_RELEASED): if it is still held once the link is open
    // again, the next pass sends its make. Every record is brought up to date
    // once the link is open again (see above). The poll thread stays held, so
    // no pass runs until ResumePolls() or the destructor.
    void ReleaseHeldControls(const std::function<void()>& serve);
    // Lets the poll thread go on after ReleaseHeldControls. User-interface thread.
    void ResumePolls();

private:
    // Tests reach the records and the lock through this peer (tests/support).
    friend class CPadInputPeer;

    // Guards m_nLastPad and the records between set-up and the poll thread.
    mutable std::recursive_mutex m_lock;
    // Set once, by the destructor.
    std::atomic<int> m_bStop{0};
    // Index of the last record in use; -1 while there is none. Written during
    // construction and, for a pad plugged in later, by the poll thread under
    // m_lock: read it under m_lock while the poll thread runs.
    int m_nLastPad = -1;
    CDevInfo m_pads[MAX_PADS];
    CNotifyTarget* m_pView;
    CRCXComm* m_pLink;

    // Notifies the view of a make or break sent (PadEvent).
    void PadEventSent(CDevInfo* record, int code) override;
    // Sets up the pad at `index` and adds its record; false once every
    // record is in use (the enumeration ends there).
    bool AddDevice(int index, const char* name);
    void PollThread();
    // One pass: the library's update, unplugged and plugged pads, then a
    // poll of every pad. Poll thread, under m_lock.
    void Pass();
    // Releases the controls and the device of every pad that was unplugged.
    void DropUnplugged();
    // A pad plugged in after start: back into its old record, or a new one.
    void PlugIn(int index, const char* name);
    // Unacquires and releases every pad, then shuts the library down.
    void ReleaseAll();
    // Ends the poll thread's sleep early (a stop or a hold).
    void WakePollThread();

    std::unique_ptr<IGamepadSystem> m_pDI;
    // The devices of the records; null for a record whose pad is unplugged.
    // Changed only before the poll thread starts and by the poll thread.
    std::unique_ptr<IGamepadDevice> m_devices[MAX_PADS];
    // Wakes the poll thread from its sleep when m_bStop is set.
    std::mutex m_sleepLock;
    std::condition_variable m_wake;
    CPollHold m_hold;
    // What the tower took, by record and control code. The poll thread's,
    // under m_lock; the user-interface thread's while it holds the thread.
    CTowerMemory m_memory;
    std::thread m_pThread;
};
