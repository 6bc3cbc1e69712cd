/*
 * Adapts a CKeyboardState to the keyboard device interfaces, so every opening step succeeds and
 * state reads come from the table the main window feeds. KeyboardSystemFor returns a factory that
 * builds a CStateKeyboardSystem bound to one table. That system hands out CStateKeyboardDevice
 * objects that read the same table through Take. A device keeps at most one wake event registered
 * with the table at a time, and the destructor drops it through SetEventNotification(nullptr).
 */
#include "platform/KeyboardDevice.h"

#include "platform/KeyboardState.h"

IKeyboardDevice::~IKeyboardDevice() = default;

IKeyboardSystem::~IKeyboardSystem() = default;

namespace {

class CStateKeyboardDevice : public IKeyboardDevice {
public:
    explicit CStateKeyboardDevice(CKeyboardState& state) : m_state(state) {}

    KbdResult SetDataFormat() override { return KBD_OK; }
    // Foreground-only reading is done by the feeding side: the main window
    // feeds the table only while it is active and releases every key when it
    // loses activation.
    KbdResult SetCooperativeLevel() override { return KBD_OK; }
    KbdResult Acquire() override { return KBD_OK; }
    void Unacquire() override {}
    KbdResult GetDeviceState(std::uint8_t state[KBD_STATE_SIZE]) override
    {
        m_state.Take(state);
        return KBD_OK;
    }
    // The previous event is unwatched before the new one is watched, so the table holds at most
    // one event from this device. Null only unwatches, because Watch ignores null.
    KbdResult SetEventNotification(CWakeEvent* event) override
    {
        if (m_event != nullptr)
            m_state.Unwatch(m_event);
        m_event = event;
        m_state.Watch(event);
        return KBD_OK;
    }
    ~CStateKeyboardDevice() override { SetEventNotification(nullptr); }

private:
    CKeyboardState& m_state;
    CWakeEvent* m_event = nullptr;
};

class CStateKeyboardSystem : public IKeyboardSystem {
public:
    explicit CStateKeyboardSystem(CKeyboardState& state) : m_state(state) {}

    KbdResult CreateDevice(std::unique_ptr<IKeyboardDevice>& device) override
    {
        device = std::make_unique<CStateKeyboardDevice>(m_state);
        return KBD_OK;
    }

private:
    CKeyboardState& m_state;
};

} // namespace

static_assert(CKeyboardState::SIZE == KBD_STATE_SIZE, "a state read copies the whole table");

KeyboardSystemFactory KeyboardSystemFor(CKeyboardState& state)
{
    return [&state](std::unique_ptr<IKeyboardSystem>& system) {
        system = std::make_unique<CStateKeyboardSystem>(state);
        return KBD_OK;
    };
}

KeyboardSystemFactory DefaultKeyboardSystem()
{
    return KeyboardSystemFor(SystemKeyboard());
}
