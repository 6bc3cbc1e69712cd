#include "input/KeyboardInput.h"

#include <chrono>

#include "common/MyError.h"
#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/ControlEdge.h"
#include "link/RCXComm.h"

namespace {

constexpr int FIRST_KEY = 1;
constexpr int LAST_KEY = 119;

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

CKeyboardInput::CKeyboardInput(CNotifyTarget* pView, CRCXComm* pLink,
                               const KeyboardSystemFactory& createSystem)
    : m_pView(pView), m_pLink(pLink)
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
        m_pView->Notify(WM_DEVICE_ADDED, reinterpret_cast<std::uintptr_t>(&m_devInfo), 0);

    m_bDeviceWakes = m_pKeyboard->SetEventNotification(&m_wake) == KBD_OK;
    // The first pass runs at once: keys may be down already.
    m_wake.Signal();
    m_pThread = std::thread(KeyboardThreadProc, this);
}

CKeyboardInput::~CKeyboardInput()
{
    m_bStop.store(1);
    m_hold.Stop();
    m_wake.Signal();
    if (m_pThread.joinable())
        m_pThread.join();
    if (m_pKeyboard) {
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
        if (self->m_bDeviceWakes && !self->AnyKeyDown())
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
    const auto record = reinterpret_cast<std::uintptr_t>(&m_devInfo);
    const auto linkOpen = [this] { return m_pLink != nullptr && m_pLink->IsOpen(); };
    for (int k = FIRST_KEY; k <= LAST_KEY; ++k) {
        const bool down = (m_keyState[k] & 0x80) != 0;
        switch (NextEdge(m_devInfo.m_keyDown[k], down, linkOpen)) {
        case ControlEdge::Make:
            m_devInfo.m_keyDown[k] = CONTROL_DOWN;
            if (m_pLink)
                m_pLink->Send(LoadShared(m_devInfo.m_keyMsg[k]));
            if (m_pView)
                m_pView->Notify(WM_KEY_EVENT, record, k | KEY_EVENT_MAKE);
            break;
        case ControlEdge::Break:
            m_devInfo.m_keyDown[k] = CONTROL_UP;
            SendBreak(k);
            break;
        case ControlEdge::Forget:
            m_devInfo.m_keyDown[k] = CONTROL_UP;
            break;
        case ControlEdge::None:
            break;
        }
    }
}

void CKeyboardInput::SendBreak(int k)
{
    if (m_pLink)
        m_pLink->Send(LoadShared(m_devInfo.m_keyMsg[KEY_BREAK_OFFSET + k]));
    if (m_pView)
        m_pView->Notify(WM_KEY_EVENT, reinterpret_cast<std::uintptr_t>(&m_devInfo), k);
}

void CKeyboardInput::ReleaseHeldControls(const std::function<void()>& serve)
{
    m_hold.Hold([this] { m_wake.Signal(); }, serve);
    // The poll thread sits between passes: the flags are this thread's now.
    for (int k = FIRST_KEY; k <= LAST_KEY; ++k) {
        if (m_devInfo.m_keyDown[k] != CONTROL_DOWN)
            continue;
        m_devInfo.m_keyDown[k] = CONTROL_RELEASED;
        SendBreak(k);
    }
}

void CKeyboardInput::ResumePolls()
{
    m_hold.Resume();
}
