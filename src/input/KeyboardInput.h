#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "common/WakeEvent.h"
#include "input/PollHold.h"
#include "input/TowerMemory.h"
#include "model/DevInfo.h"
#include "platform/KeyboardDevice.h"

class CNotifyTarget;
class CRCXComm;

// How often the keyboard poll thread runs a pass while a key is down, and
// always when the keyboard cannot report its changes.
constexpr std::chrono::milliseconds KEY_POLL_INTERVAL{20};

// The PC keyboard as an input source. Opens the keyboard, announces its
// record to the view (DeviceAdded, once, on the constructing thread) and
// runs a poll thread. Each pass reads the state of the whole keyboard and,
// for each key 1..119 whose state changed since the previous pass (in
// ascending order), sends the key's make or break message through the link
// and then tells the view (KeyEvent: the scan code, and whether it was the
// make). A message of 0 sends nothing but is still
// notified. A key that the link released while it was held
// (CONTROL_RELEASED) sends its make again only once the link is open, and
// nothing when it is let go (input/ControlEdge.h).
//
// The link coming back: the input remembers what the tower last took for
// every key (CTowerMemory). When the link was closed or lost and is open
// again (Comms on, a change of port, a lost tower found), the next pass
// sends, in ascending order, the make of each key held now whose make is not
// the last frame the tower took, and the break of each key let go whose make
// is (its break was dropped), each notified as usual. Nothing the tower took is sent again, and the
// frames dropped meanwhile are not queued.
//
// When passes run: one at once when the thread starts, then one as soon as
// the keyboard reports a change (the device sets the thread's wake event,
// see IKeyboardDevice::SetEventNotification), and every KEY_POLL_INTERVAL
// (20 ms) while a key of 1..119 is down (or released by the link and still
// held) or the tower's last frame for a key that is up was its make (its
// break is still owed). Otherwise the thread sleeps without a time limit
// while nothing changes. A keyboard that cannot report changes is read every
// KEY_POLL_INTERVAL. A key pressed and released between two passes still
// gives its make and then its break (the device keeps the press for the next
// read).
//
// Shutdown contract (the same as the gamepad manager's). KeyEvent does
// not wait for the view (common/Notify.h), but a target may still make the
// poll thread wait in Notify. So the user-interface thread, which owns this
// object, must never wait for the poll thread while it can be inside Notify.
// It therefore:
//   1. closes the view's notification target first: from then on Notify
//      returns at once without delivering, and a caller already waiting in
//      it is released;
//   2. then destroys this object, which wakes the poll thread (from its
//      sleep or its hold), stops it and joins it (a pass in progress runs to
//      its end; the destructor sends no break: the owner releases the held
//      keys first, with ReleaseHeldControls, while the target is open);
//   3. closes and deletes the link only after that: the link must outlive
//      this object (it may be closed earlier; a closed link sends nothing).
// The view's target must stay valid (closed is fine) until the destructor
// has returned.
class CKeyboardInput {
public:
    // Opens the keyboard through `createSystem` (by default the keyboard the
    // main window feeds, SystemKeyboard()). On failure throws CMyError with
    // "Unable to create DirectInput", "Unable to create Keyboard device",
    // "Unable to set keyboard dataformat" or "Unable to set keyboard coop
    // level - Invalid Param" / "- Not initialized" / "- Unknown error"; then
    // nothing was announced and no thread runs. `pView` and `pLink` are not
    // owned; either may be null (nothing is then notified / sent).
    CKeyboardInput(CNotifyTarget* pView, CRCXComm* pLink,
                   const KeyboardSystemFactory& createSystem = DefaultKeyboardSystem());
    // Stops and joins the poll thread, then releases the device and the input
    // object. See the shutdown contract above.
    ~CKeyboardInput();
    CKeyboardInput(const CKeyboardInput&) = delete;
    CKeyboardInput& operator=(const CKeyboardInput&) = delete;

    // The link is about to close or move: stops the robot. User-interface
    // thread. Holds the poll thread between two passes (CPollHold: `serve`
    // runs the notifications it may be waiting on), then, for every key
    // 1..119 still held in ascending order, sends its break and notifies
    // KeyEvent, as if it had been let go. Such a key counts as released
    // (CONTROL_RELEASED): if it is still held once the link is open again,
    // the next pass sends its make. The keys are brought up to date once the
    // link is open again (see above). The poll thread stays held until
    // ResumePolls() or the destructor.
    void ReleaseHeldControls(const std::function<void()>& serve);
    // Lets the poll thread go on after ReleaseHeldControls. User-interface thread.
    void ResumePolls();

private:
    // Tests reach the record and the wake event through this peer (tests/support).
    friend class CKeyboardInputPeer;

    // The keyboard's record, as announced to the view. Its message table may
    // be rewritten by the user-interface thread at any time (StoreShared).
    CDevInfo* GetDevInfo() { return &m_devInfo; }
    // The event the poll thread sleeps on.
    const CWakeEvent& WakeEvent() const { return m_wake; }

    // One edge scan over the keys 1..119 of m_keyState. Poll thread only.
    void PollKeys();
    // The poll thread: acquire, read, PollKeys, then sleep on the wake event
    // (see above), until stopped.
    static unsigned KeyboardThreadProc(void* pParam);
    // True while PollKeys last saw a key of 1..119 down. Poll thread only.
    bool AnyKeyDown() const;
    // Sends the make or break of key k through the tower memory, then
    // notifies KeyEvent; nothing for ControlFrame::None.
    void EmitKey(int k, ControlFrame frame);

    std::uint8_t m_keyState[KBD_STATE_SIZE] = {};
    CWakeEvent m_wake; // outlives the device's registration of it
    CPollHold m_hold;
    bool m_bDeviceWakes = false; // the device sets m_wake on changes
    std::thread m_pThread;
    std::atomic<int> m_bStop{0};
    CNotifyTarget* m_pView;
    // What the tower took, by scan code; sends through the link. The poll thread's; the
    // user-interface thread's while it holds the thread.
    CTowerMemory m_memory;
    std::unique_ptr<IKeyboardSystem> m_pDI;
    std::unique_ptr<IKeyboardDevice> m_pKeyboard; // m_devInfo.m_pDevice points to it
    CDevInfo m_devInfo;
};
