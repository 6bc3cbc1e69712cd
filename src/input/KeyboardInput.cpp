/*
 * Opens the keyboard through the given factory, announces its one record to the view, and runs a
 * poll thread. That thread sleeps on the wake event, reads the whole keyboard state, and runs one
 * edge pass per key through the tower memory. The user-interface thread can hold the thread
 * between passes to send the breaks of held keys before the link leaves. The destructor stops and
 * joins the thread before it unregisters the event and releases the device.
 */
#include "input/KeyboardInput.h"

#include <chrono>

#include "common/MyError.h"
#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/ControlEdge.h"

namespace {

// Only scan codes 1..119 are compared, notified or counted as down. Entry 0 and codes above 119
// are ignored.
constexpr int FIRST_KEY = 1;
constexpr int LAST_KEY = 119;
// The keyboard is the one record of its tower memory.
constexpr int KEYBOARD_RECORD = 0;

const char* CoopLevelError(KbdResult result)
{
    switch (result) {
    case KBDERR_INVALIDPARAM:
        return "Unable to set keyboard coop level - Invalid Param";
    case KBDERR_NOTINITIALIZED:
        return "Unable to set keyboard coop level - Not initialized";
    default:
        return "Unable to set keyboard coop level - Unknown error";
    }
}

} // namespace

// The tower memory has one record, KEYBOARD_RECORD, of KEY_CODES controls.
CKeyboardInput::CKeyboardInput(CNotifyTarget* pView, CRCXComm* pLink,
                               const KeyboardSystemFactory& createSystem)
    : m_pView(pView), m_memory(pLink, 1, KEY_CODES)
{
    // A failure below leaves the members to release whatever was created.
    if (!createSystem || createSystem(m_pDI) != KBD_OK || !m_pDI)
        throw CMyError("Unable to create DirectInput");
    if (m_pDI->CreateDevice(m_pKeyboard) != KBD_OK || !m_pKeyboard)
        throw CMyError("Unable to create Keyboard device");
    if (m_pKeyboard->SetDataFormat() != KBD_OK)
        throw CMyError("Unable to set keyboard dataformat");
    const KbdResult coop = m_pKeyboard->SetCooperativeLevel();
    if (coop != KBD_OK)
        throw CMyError(CoopLevelError(coop));

    m_devInfo.m_strName = "Keyboard";
    m_devInfo.m_nInstance = 1;
    m_devInfo.m_nType = DEVTYPE_KEYBOARD;
    m_devInfo.m_pDevice = m_pKeyboard.get();

    if (m_pView)
        m_pView->Notify(DeviceAdded{&m_devInfo});

    // If the device cannot set the event on changes, m_bDeviceWakes stays false and every wait in
    // the thread is timed.
    m_bDeviceWakes = m_pKeyboard->SetEventNotification(&m_wake) == KBD_OK;
    // The first pass runs at once: keys may be down already.
    m_wake.Signal();
    // The thread starts last, so a throw above never leaves a thread running. The signal just
    // before makes its first wait return at once.
    m_pThread = std::thread(KeyboardThreadProc, this);
}

CKeyboardInput::~CKeyboardInput()
{
    // Order matters here. The stop flag is set and the hold is stopped before the signal, so a
    // thread woken from its sleep or its hold leaves at its next check.
    m_bStop.store(1);
    m_hold.Stop();
    m_wake.Signal();
    if (m_pThread.joinable())
        m_pThread.join();
    if (m_pKeyboard) {
        // The event is unregistered only after the join and before the device is destroyed, so the
        // device never sets an event whose sleeper is gone.
        m_pKeyboard->SetEventNotification(nullptr);
        m_pKeyboard->Unacquire();
    }
    m_devInfo.m_pDevice = nullptr;
    m_pKeyboard.reset();
    m_pDI.reset();
}

unsigned CKeyboardInput::KeyboardThreadProc(void* pParam)
{
    auto* self = static_cast<CKeyboardInput*>(pParam);
    // The stop flag is tested only after a wake-up, so a stop that comes
    // during a pass lets that pass run to its end.
    for (;;) {
        // The untimed sleep is taken only when the device reports changes, no key is down and no
        // make is owed. Otherwise the thread polls every KEY_POLL_INTERVAL.
        if (self->m_bDeviceWakes && !self->AnyKeyDown() && !self->m_memory.AnyMade())
            self->m_wake.Wait();
        else
            self->m_wake.WaitFor(KEY_POLL_INTERVAL);
        if (self->m_bStop.load() != 0 || !self->m_hold.Checkpoint())
            break;
        self->m_pKeyboard->Acquire();
        self->m_pKeyboard->GetDeviceState(self->m_keyState);
        self->PollKeys();
    }
    return 0;
}

bool CKeyboardInput::AnyKeyDown() const
{
    for (int k = FIRST_KEY; k <= LAST_KEY; ++k)
        if (m_devInfo.m_keyDown[k] != CONTROL_UP)
            return true;
    return false;
}

void CKeyboardInput::PollKeys()
{
    // The flags still hold the previous pass's result here, so BeginPass learns whether a key was
    // down before this comparison.
    m_memory.BeginPass(AnyKeyDown());
    // The catch-up check is made once per pass and applies to every key in it.
    const bool catchUp = m_memory.CatchUp(KEYBOARD_RECORD);
    for (int k = FIRST_KEY; k <= LAST_KEY; ++k) {
        const bool down = (m_keyState[k] & KEY_STATE_DOWN) != 0;
        PassControl(
            m_devInfo.m_keyDown[k], down, catchUp, [this] { return m_memory.LinkOpen(); },
            [this, k] { return m_memory.Made(KEYBOARD_RECORD, k); },
            [this, k](ControlFrame frame) { EmitKey(k, frame); });
    }
}

void CKeyboardInput::EmitKey(int k, ControlFrame frame)
{
    if (frame == ControlFrame::None)
        return;
    const bool make = frame == ControlFrame::Make;
    // For example, key 30 sends m_keyMsg[30] as its make and m_keyMsg[KEY_BREAK_OFFSET + 30] as
    // its break. The byte is read with LoadShared because the user-interface thread may rewrite
    // it.
    m_memory.Send(KEYBOARD_RECORD, k, frame, LoadShared(m_devInfo.m_keyMsg[make ? k : KEY_BREAK_OFFSET + k]));
    if (m_pView)
        m_pView->Notify(KeyEvent{&m_devInfo, k, make});
}

void CKeyboardInput::ReleaseHeldControls(const std::function<void()>& serve)
{
    // The waker signals the event, so a thread asleep without a time limit still reaches its hold
    // checkpoint.
    m_hold.Hold([this] { m_wake.Signal(); }, serve);
    // The poll thread sits between passes: the flags are this thread's now.
    for (int k = FIRST_KEY; k <= LAST_KEY; ++k)
        ReleaseForLink(m_devInfo.m_keyDown[k], [this, k](ControlFrame frame) { EmitKey(k, frame); });
    // This is called after every break has been sent, so those breaks still count as frames the
    // tower took.
    m_memory.LinkLeaving();
}

void CKeyboardInput::ResumePolls()
{
    m_hold.Resume();
}
