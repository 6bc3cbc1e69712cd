#include "input/PadInput.h"

#include <chrono>

#include "common/MyError.h"
#include "common/SharedBytes.h"
#include "link/RCXComm.h"
#include "platform/GamepadSystem.h"
#include "platform/SdlGamepads.h"

namespace {

constexpr int PAD_DIRECTIONS = 4;
constexpr int PAD_BUTTONS = 20;

void NotifyPadEvent(CDevInfo* pDevInfo, int code)
{
    CPadInput* owner = pDevInfo->m_pOwner;
    if (owner && owner->m_pView)
        owner->m_pView->Notify(WM_PAD_EVENT, reinterpret_cast<std::uintptr_t>(pDevInfo), code);
}

// Compares one control with its pressed flag and reports a change:
// a make sends, notifies, then sets the flag; a break clears the flag,
// sends, then notifies.
void UpdateControl(CDevInfo* pDevInfo, CRCXComm* pLink, std::uint8_t& flag, bool held, int index)
{
    const bool down = LoadShared(flag) != 0;
    if (!down && held) {
        if (pLink)
            pLink->Send(LoadShared(pDevInfo->m_padMsg[index]));
        NotifyPadEvent(pDevInfo, index);
        StoreShared(flag, 1);
    } else if (down && !held) {
        StoreShared(flag, 0);
        if (pLink)
            pLink->Send(LoadShared(pDevInfo->m_padMsg[index + PAD_BREAK_OFFSET]));
        NotifyPadEvent(pDevInfo, index + PAD_BREAK_OFFSET);
    }
}

} // namespace

void PollDevice(CDevInfo* pDevInfo, CRCXComm* pLink)
{
    if (!pDevInfo || !pDevInfo->m_pDevice2)
        return;
    IGamepadDevice* device = pDevInfo->m_pDevice2;

    device->Poll();
    GamepadState state;
    const GamepadResult result = device->GetState(state);
    if (result != GamepadResult::Ok) {
        if (result == GamepadResult::InputLost)
            device->Acquire();
        return;
    }

    const bool directionHeld[PAD_DIRECTIONS] = {
        state.lY == GAMEPAD_AXIS_MIN, // Up
        state.lY == GAMEPAD_AXIS_MAX, // Down
        state.lX == GAMEPAD_AXIS_MAX, // Right
        state.lX == GAMEPAD_AXIS_MIN, // Left
    };
    for (int d = 0; d < PAD_DIRECTIONS; ++d)
        UpdateControl(pDevInfo, pLink, pDevInfo->m_padDirDown[d], directionHeld[d], d);

    for (int n = 0; n < PAD_BUTTONS; ++n) {
        const bool held = (state.rgbButtons[n] & GAMEPAD_PRESSED) != 0;
        UpdateControl(pDevInfo, pLink, pDevInfo->m_padBtnDown[n], held, PAD_DIRECTIONS + n);
    }
}

CPadInput::CPadInput(CNotifyTarget* pView, CRCXComm* pLink, std::unique_ptr<IGamepadSystem> system)
    : m_pView(pView), m_pLink(pLink), m_pDI(std::move(system))
{
    if (!m_pDI)
        m_pDI = std::make_unique<CSdlGamepadSystem>();
    if (!m_pDI->Init())
        throw CMyError("Unable to create DirectInput");

    const bool listed =
        m_pDI->EnumDevices([this](int index, const char* name) { return AddDevice(index, name); });
    if (!listed) {
        ReleaseAll();
        throw CMyError("Unable to Enunerate DirectInput Devices");
    }

    try {
        m_pThread = std::thread([this] { PollThread(); });
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

CPadInput::~CPadInput()
{
    m_bStop.store(1);
    if (m_pThread.joinable())
        m_pThread.join();
    ReleaseAll();
}

bool CPadInput::AddDevice(int index, const char* name)
{
    if (m_nLastPad + 1 >= MAX_PADS)
        return false;
    std::unique_ptr<IGamepadDevice> device = m_pDI->SetUp(index);
    if (!device)
        return true; // skipped: the next pad gets the next record

    CDevInfo* record;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        ++m_nLastPad;
        record = &m_pads[m_nLastPad];
        m_devices[m_nLastPad] = std::move(device);
        record->m_pOwner = this;
        record->m_pDevice2 = m_devices[m_nLastPad].get();
        record->m_strName = name ? name : "";
        record->m_strGuid = m_devices[m_nLastPad]->Guid();
        record->m_nInstance = m_nLastPad + 1;
        record->m_nType = DEVTYPE_PAD;
    }
    if (m_pView)
        m_pView->Notify(WM_DEVICE_ADDED, reinterpret_cast<std::uintptr_t>(record), 0);
    return m_nLastPad + 1 < MAX_PADS;
}

void CPadInput::PollThread()
{
    while (m_bStop.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_pDI->BeginPass();
        for (int i = 0; i <= m_nLastPad; ++i)
            PollDevice(&m_pads[i], m_pLink);
    }
}

void CPadInput::ReleaseAll()
{
    for (int i = 0; i <= m_nLastPad; ++i) {
        if (m_devices[i]) {
            m_devices[i]->Unacquire();
            m_pads[i].m_pDevice2 = nullptr;
            m_devices[i].reset();
        }
    }
    if (m_pDI)
        m_pDI->Shutdown();
}
