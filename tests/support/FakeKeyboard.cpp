#include "support/FakeKeyboard.h"

#include <memory>

class CFakeKeyboardDevice : public IKeyboardDevice {
public:
    explicit CFakeKeyboardDevice(CFakeKeyboard& fake) : m_fake(fake)
    {
        std::lock_guard<std::mutex> lock(m_fake.m_lock);
        ++m_fake.m_liveDevices;
    }
    ~CFakeKeyboardDevice() override
    {
        SetEventNotification(nullptr);
        std::lock_guard<std::mutex> lock(m_fake.m_lock);
        --m_fake.m_liveDevices;
    }

    KbdResult SetDataFormat() override { return m_fake.m_setDataFormat; }
    KbdResult SetCooperativeLevel() override { return m_fake.m_setCoopLevel; }
    KbdResult Acquire() override { return KBD_OK; }
    void Unacquire() override
    {
        std::lock_guard<std::mutex> lock(m_fake.m_lock);
        ++m_fake.m_unacquires;
    }
    KbdResult GetDeviceState(std::uint8_t state[KBD_STATE_SIZE]) override
    {
        std::lock_guard<std::mutex> lock(m_fake.m_lock);
        m_fake.m_state.Take(state);
        ++m_fake.m_reads;
        m_fake.m_changed.notify_all();
        return KBD_OK;
    }
    KbdResult SetEventNotification(CWakeEvent* event) override
    {
        if (m_event != nullptr)
            m_fake.m_state.Unwatch(m_event);
        m_event = nullptr;
        if (event != nullptr && m_fake.m_setEventNotification != KBD_OK)
            return m_fake.m_setEventNotification;
        m_event = event;
        m_fake.m_state.Watch(event);
        return KBD_OK;
    }

private:
    CFakeKeyboard& m_fake;
    CWakeEvent* m_event = nullptr;
};

class CFakeKeyboardSystem : public IKeyboardSystem {
public:
    explicit CFakeKeyboardSystem(CFakeKeyboard& fake) : m_fake(fake)
    {
        std::lock_guard<std::mutex> lock(m_fake.m_lock);
        ++m_fake.m_liveSystems;
    }
    ~CFakeKeyboardSystem() override
    {
        std::lock_guard<std::mutex> lock(m_fake.m_lock);
        --m_fake.m_liveSystems;
    }

    KbdResult CreateDevice(std::unique_ptr<IKeyboardDevice>& device) override
    {
        if (m_fake.m_createDevice != KBD_OK)
            return m_fake.m_createDevice;
        device = std::make_unique<CFakeKeyboardDevice>(m_fake);
        return KBD_OK;
    }

private:
    CFakeKeyboard& m_fake;
};

KeyboardSystemFactory CFakeKeyboard::Factory()
{
    return [this](std::unique_ptr<IKeyboardSystem>& system) {
        if (m_createSystem != KBD_OK)
            return m_createSystem;
        system = std::make_unique<CFakeKeyboardSystem>(*this);
        return KBD_OK;
    };
}

std::size_t CFakeKeyboard::Reads() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reads;
}

bool CFakeKeyboard::WaitForReads(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_reads >= count; });
}

int CFakeKeyboard::LiveSystems() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_liveSystems;
}

int CFakeKeyboard::LiveDevices() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_liveDevices;
}

int CFakeKeyboard::Unacquires() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_unacquires;
}

std::unique_lock<std::mutex> CFakeKeyboard::HoldReads()
{
    return std::unique_lock<std::mutex>(m_lock);
}
