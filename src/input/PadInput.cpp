#include "input/PadInput.h"

#include <chrono>

#include "common/MyError.h"
#include "common/SharedBytes.h"
#include "input/ControlEdge.h"
#include "link/RCXComm.h"
#include "platform/GamepadSystem.h"

namespace {

void NotifyPadEvent(CDevInfo* pDevInfo, int code)
{
    CPadInput* owner = pDevInfo->m_pOwner;
    if (owner && owner->m_pView)
        owner->m_pView->Notify(WM_PAD_EVENT, reinterpret_cast<std::uintptr_t>(pDevInfo), code);
}

// Sends and notifies the break of the control at `index`.
void SendBreak(CDevInfo* pDevInfo, CRCXComm* pLink, int index)
{
    if (pLink)
        pLink->Send(LoadShared(pDevInfo->m_padMsg[index + PAD_BREAK_OFFSET]));
    NotifyPadEvent(pDevInfo, index + PAD_BREAK_OFFSET);
}

// Compares one control with its pressed flag and reports a change:
// a make sends, notifies, then sets the flag; a break clears the flag,
// sends, then notifies.
void UpdateControl(CDevInfo* pDevInfo, CRCXComm* pLink, std::uint8_t& flag, bool held, int index)
{
    switch (NextEdge(LoadShared(flag), held, [pLink] { return pLink != nullptr && pLink->IsOpen(); })) {
    case ControlEdge::Make:
        if (pLink)
            pLink->Send(LoadShared(pDevInfo->m_padMsg[index]));
        NotifyPadEvent(pDevInfo, index);
        StoreShared(flag, CONTROL_DOWN);
        break;
    case ControlEdge::Break:
        StoreShared(flag, CONTROL_UP);
        SendBreak(pDevInfo, pLink, index);
        break;
    case ControlEdge::Forget:
        StoreShared(flag, CONTROL_UP);
        break;
    case ControlEdge::None:
        break;
    }
}

// Calls `visit(flag, index)` for every control in the poll's order:
// directions first (Up, Down, Right, Left), then buttons 1..20.
template <typename Visit> void ForEachControl(CDevInfo* pDevInfo, Visit visit)
{
    for (int d = 0; d < PAD_DIRECTION_COUNT; ++d)
        visit(pDevInfo->m_padDirDown[d], d);
    // Button b has its pressed flag at m_padBtnDown[b - 1].
    for (int button = 1; button <= PAD_BUTTON_COUNT; ++button)
        visit(pDevInfo->m_padBtnDown[button - 1], PadButtonToCode(button));
}

// Compares every control with its pressed flag.
void CompareControls(CDevInfo* pDevInfo, CRCXComm* pLink, const GamepadState& state)
{
    const bool directionHeld[PAD_DIRECTION_COUNT] = {
        state.lY == GAMEPAD_AXIS_MIN, // Up
        state.lY == GAMEPAD_AXIS_MAX, // Down
        state.lX == GAMEPAD_AXIS_MAX, // Right
        state.lX == GAMEPAD_AXIS_MIN, // Left
    };
    ForEachControl(pDevInfo, [&](std::uint8_t& flag, int index) {
        // Button b is rgbButtons[b - 1].
        const bool held = index < PAD_DIRECTION_COUNT
                              ? directionHeld[index]
                              : (state.rgbButtons[PadCodeToButton(index) - 1] & GAMEPAD_PRESSED) != 0;
        UpdateControl(pDevInfo, pLink, flag, held, index);
    });
}

// The link closes or moves: every control still held sends its break and
// counts as released by the link.
void ReleaseForLink(CDevInfo* pDevInfo, CRCXComm* pLink)
{
    ForEachControl(pDevInfo, [&](std::uint8_t& flag, int index) {
        if (LoadShared(flag) != CONTROL_DOWN)
            return;
        StoreShared(flag, CONTROL_RELEASED);
        SendBreak(pDevInfo, pLink, index);
    });
}

// Sends the break of every control the record holds, as if all were let go.
void ReleaseControls(CDevInfo* pDevInfo, CRCXComm* pLink)
{
    const GamepadState released{}; // centred, no button pressed
    CompareControls(pDevInfo, pLink, released);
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
    CompareControls(pDevInfo, pLink, state);
}

CPadInput::CPadInput(CNotifyTarget* pView, CRCXComm* pLink, std::unique_ptr<IGamepadSystem> system)
    : m_pView(pView), m_pLink(pLink), m_pDI(std::move(system))
{
    if (!m_pDI || !m_pDI->Init())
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
    {
        std::lock_guard<std::mutex> lock(m_sleepLock);
        m_bStop.store(1);
    }
    m_hold.Stop();
    m_wake.notify_all();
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
        record->m_strGuid = m_pDI->DeviceId(index);
        record->m_nInstance = m_nLastPad + 1;
        record->m_nType = DEVTYPE_PAD;
    }
    if (m_pView)
        m_pView->Notify(WM_DEVICE_ADDED, reinterpret_cast<std::uintptr_t>(record), 0);
    return m_nLastPad + 1 < MAX_PADS;
}

void CPadInput::PollThread()
{
    bool anyPad = false;
    for (const auto& device : m_devices)
        anyPad = anyPad || device != nullptr;
    for (;;) {
        {
            const std::chrono::milliseconds interval = anyPad ? PAD_POLL_INTERVAL : PAD_IDLE_INTERVAL;
            m_pDI->Sleeping(interval);
            std::unique_lock<std::mutex> lock(m_sleepLock);
            m_wake.wait_for(lock, interval, [this] { return m_bStop.load() != 0 || m_hold.Asked(); });
        }
        if (m_bStop.load() != 0 || !m_hold.Checkpoint())
            return;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        Pass();
        anyPad = false;
        for (int i = 0; i <= m_nLastPad; ++i)
            anyPad = anyPad || m_devices[i] != nullptr;
    }
}

void CPadInput::WakePollThread()
{
    {
        std::lock_guard<std::mutex> lock(m_sleepLock);
    }
    m_wake.notify_all();
}

void CPadInput::ReleaseHeldControls(const std::function<void()>& serve)
{
    m_hold.Hold([this] { WakePollThread(); }, serve);
    // The poll thread sits between passes: the flags are this thread's now.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (int i = 0; i <= m_nLastPad; ++i)
        ReleaseForLink(&m_pads[i], m_pLink);
}

void CPadInput::ResumePolls()
{
    m_hold.Resume();
}

void CPadInput::Pass()
{
    m_pDI->BeginPass();
    DropUnplugged();
    m_pDI->EnumNewDevices([this](int index, const char* name) {
        PlugIn(index, name);
        return true;
    });
    for (int i = 0; i <= m_nLastPad; ++i)
        PollDevice(&m_pads[i], m_pLink);
}

void CPadInput::DropUnplugged()
{
    for (int i = 0; i <= m_nLastPad; ++i) {
        if (!m_devices[i] || m_devices[i]->IsAttached())
            continue;
        CDevInfo* record = &m_pads[i];
        ReleaseControls(record, m_pLink);
        record->m_pDevice2 = nullptr;
        m_devices[i].reset();
        if (m_pView)
            m_pView->Notify(WM_DEVICE_STATE, reinterpret_cast<std::uintptr_t>(record), DEVICE_UNPLUGGED);
    }
}

void CPadInput::PlugIn(int index, const char* name)
{
    const std::string id = m_pDI->DeviceId(index);
    const std::string padName = name ? name : "";
    for (int i = 0; i <= m_nLastPad; ++i) {
        if (m_devices[i] || m_pads[i].m_strGuid != id || m_pads[i].m_strName != padName)
            continue;
        // The first unplugged record of this pad takes it back.
        std::unique_ptr<IGamepadDevice> device = m_pDI->SetUp(index);
        if (!device)
            return;
        m_devices[i] = std::move(device);
        m_pads[i].m_pDevice2 = m_devices[i].get();
        if (m_pView)
            m_pView->Notify(WM_DEVICE_STATE, reinterpret_cast<std::uintptr_t>(&m_pads[i]), DEVICE_PLUGGED_IN);
        return;
    }
    AddDevice(index, name);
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
