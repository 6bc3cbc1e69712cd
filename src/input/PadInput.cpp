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
    if (IPadOwner* owner = pDevInfo->m_pOwner)
        owner->PadEventSent(pDevInfo, code);
}

// Where one record's frames go: the link, and what the tower took, when the
// record is one of a manager's (`memory` then not null).
struct PadLink {
    CRCXComm* link;
    CTowerMemory* memory;
    int record;

    bool Open() const
    {
        if (memory)
            return memory->LinkOpen();
        return link != nullptr && link->IsOpen();
    }
    // Sends the make or break of the control at `index`, then notifies
    // PadEvent; nothing for ControlFrame::None.
    void Emit(CDevInfo* pDevInfo, int index, ControlFrame frame) const
    {
        if (frame == ControlFrame::None)
            return;
        const int code = frame == ControlFrame::Break ? index + PAD_BREAK_OFFSET : index;
        const std::uint8_t message = LoadShared(pDevInfo->m_padMsg[code]);
        if (memory)
            memory->Send(record, index, frame, message);
        else if (link)
            link->Send(message);
        NotifyPadEvent(pDevInfo, code);
    }
};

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
void CompareControls(CDevInfo* pDevInfo, const PadLink& to, const GamepadState& state, bool catchUp)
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
        PassControl(
            flag, held, catchUp, [&to] { return to.Open(); },
            [&to, index] { return to.memory->Made(to.record, index); },
            [&](ControlFrame frame) { to.Emit(pDevInfo, index, frame); });
    });
}

// The link closes or moves: every control still held sends its break and
// counts as released by the link.
void ReleaseRecordForLink(CDevInfo* pDevInfo, const PadLink& to)
{
    ForEachControl(pDevInfo, [&](std::uint8_t& flag, int index) {
        ReleaseForLink(flag, [&](ControlFrame frame) { to.Emit(pDevInfo, index, frame); });
    });
}

// Compares the record with a pad let go entirely: centred, no button
// pressed. `catchUp` as for a poll.
void CompareReleased(CDevInfo* pDevInfo, const PadLink& to, bool catchUp)
{
    const GamepadState released{};
    CompareControls(pDevInfo, to, released, catchUp);
}

// Whether some control of the record has a pressed flag other than CONTROL_UP.
bool AnyPressed(CDevInfo* pDevInfo)
{
    bool pressed = false;
    ForEachControl(pDevInfo,
                   [&](std::uint8_t& flag, int) { pressed = pressed || LoadShared(flag) != CONTROL_UP; });
    return pressed;
}

// One poll of a record's pad; see PollDevice.
void PollRecord(CDevInfo* pDevInfo, const PadLink& to)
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
    CompareControls(pDevInfo, to, state, to.memory != nullptr && to.memory->CatchUp(to.record));
}

} // namespace

void PollDevice(CDevInfo* pDevInfo, CRCXComm* pLink)
{
    PollRecord(pDevInfo, PadLink{pLink, nullptr, 0});
}

CPadInput::CPadInput(CNotifyTarget* pView, CRCXComm* pLink, std::unique_ptr<IGamepadSystem> system)
    : m_pView(pView), m_pLink(pLink), m_pDI(std::move(system)), m_memory(pLink, MAX_PADS, PAD_CONTROLS)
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
        m_pView->Notify(DeviceAdded{record});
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

void CPadInput::PadEventSent(CDevInfo* record, int code)
{
    if (m_pView)
        m_pView->Notify(PadEvent{record, code});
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
        ReleaseRecordForLink(&m_pads[i], PadLink{m_pLink, &m_memory, i});
    m_memory.LinkLeaving();
}

void CPadInput::ResumePolls()
{
    m_hold.Resume();
}

void CPadInput::Pass()
{
    m_pDI->BeginPass();
    bool pressed = false;
    for (int i = 0; i <= m_nLastPad; ++i)
        pressed = pressed || AnyPressed(&m_pads[i]);
    m_memory.BeginPass(pressed);
    DropUnplugged();
    m_pDI->EnumNewDevices([this](int index, const char* name) {
        PlugIn(index, name);
        return true;
    });
    for (int i = 0; i <= m_nLastPad; ++i) {
        if (m_devices[i])
            PollRecord(&m_pads[i], PadLink{m_pLink, &m_memory, i});
        else if (m_memory.CatchUp(i))
            CompareReleased(&m_pads[i], PadLink{m_pLink, &m_memory, i},
                            true); // breaks an unplugged pad still owes
    }
}

void CPadInput::DropUnplugged()
{
    for (int i = 0; i <= m_nLastPad; ++i) {
        if (!m_devices[i] || m_devices[i]->IsAttached())
            continue;
        CDevInfo* record = &m_pads[i];
        CompareReleased(record, PadLink{m_pLink, &m_memory, i}, false);
        record->m_pDevice2 = nullptr;
        m_devices[i].reset();
        if (m_pView)
            m_pView->Notify(DeviceState{record, DevicePresence::Unplugged});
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
            m_pView->Notify(DeviceState{&m_pads[i], DevicePresence::PluggedIn});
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
