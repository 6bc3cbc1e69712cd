/*
 * Test doubles for the gamepad layer. CFakeGamepad holds a state that a test sets, and counts
 * polls and acquires. CFakeGamepadSystem offers the pads registered with AddPad through
 * enumeration and SetUp, and CFakeGamepadLog records in order the calls made on them. Each device
 * that SetUp returns is a handle sharing the pad and the log, so a test can keep changing the pad
 * after handing it over and still sees unacquire and release entries. Sleeping and BeginPass feed
 * the log's sleep list and pass count, and WaitSleeps lets a test block until Sleeping has been
 * called a given number of times.
 */
#include "support/FakeGamepads.h"

#include <cstring>

CFakeGamepad::CFakeGamepad()
{
    // Axes and all buttons start at zero.
    std::memset(&m_state, 0, sizeof m_state);
}

void CFakeGamepad::SetAxes(std::int32_t x, std::int32_t y)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.lX = x;
    m_state.lY = y;
}

void CFakeGamepad::SetButton(int index, bool pressed)
{
    SetButtonByte(index, pressed ? GAMEPAD_PRESSED : 0);
}

void CFakeGamepad::SetButtonByte(int index, std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Indexes outside rgbButtons are ignored instead of written.
    if (index >= 0 && index < static_cast<int>(sizeof m_state.rgbButtons))
        m_state.rgbButtons[index] = value;
}

void CFakeGamepad::SetResult(GamepadResult result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_result = result;
}

void CFakeGamepad::Unplug()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_attached = false;
}

bool CFakeGamepad::IsAttached()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_attached;
}

int CFakeGamepad::PollCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_polls;
}

int CFakeGamepad::AcquireCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_acquires;
}

bool CFakeGamepad::IsAcquired() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_acquired;
}

void CFakeGamepad::Poll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_polls;
}

GamepadResult CFakeGamepad::GetState(GamepadState& state)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // On any other result the caller's state is left untouched.
    if (m_result == GamepadResult::Ok)
        state = m_state;
    return m_result;
}

bool CFakeGamepad::Acquire()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_acquires;
    m_acquired = true;
    // Always succeeds, and each call counts, including the one made by SetUp.
    return true;
}

void CFakeGamepad::Unacquire()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_acquired = false;
}

void CFakeGamepadLog::Add(std::string entry)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.push_back(std::move(entry));
}

std::vector<std::string> CFakeGamepadLog::Entries() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
}

namespace {

// The device handed out by SetUp: reads through to the shared pad, and logs
// its unacquire and its release.
class CFakeGamepadHandle : public IGamepadDevice {
public:
    CFakeGamepadHandle(std::shared_ptr<CFakeGamepad> pad, std::shared_ptr<CFakeGamepadLog> log,
                       std::string name)
        : m_pad(std::move(pad)), m_log(std::move(log)), m_name(std::move(name))
    {
    }
    // Destroying the handle is what logs the release, so the log shows when the code under test
    // drops a device.
    ~CFakeGamepadHandle() override { m_log->Add("release " + m_name); }
    CFakeGamepadHandle(const CFakeGamepadHandle&) = delete;
    CFakeGamepadHandle& operator=(const CFakeGamepadHandle&) = delete;

    void Poll() override { m_pad->Poll(); }
    GamepadResult GetState(GamepadState& state) override { return m_pad->GetState(state); }
    bool Acquire() override { return m_pad->Acquire(); }
    void Unacquire() override
    {
        m_log->Add("unacquire " + m_name);
        m_pad->Unacquire();
    }
    bool IsAttached() override { return m_pad->IsAttached(); }

private:
    std::shared_ptr<CFakeGamepad> m_pad;
    std::shared_ptr<CFakeGamepadLog> m_log;
    std::string m_name;
};

} // namespace

CFakeGamepadSystem::CFakeGamepadSystem() : m_log(std::make_shared<CFakeGamepadLog>()) {}

std::shared_ptr<CFakeGamepad> CFakeGamepadSystem::AddPad(std::string name, bool failSetUp, std::string id)
{
    auto pad = std::make_shared<CFakeGamepad>();
    // An empty id falls back to the name.
    if (id.empty())
        id = name;
    std::lock_guard<std::mutex> lock(m_lock);
    m_pads.push_back(Entry{std::move(name), failSetUp, std::move(id), pad});
    return pad;
}

bool CFakeGamepadSystem::Init()
{
    m_log->Add("init");
    // The call is logged even when it is set to fail.
    return !m_failInit;
}

bool CFakeGamepadSystem::EnumDevices(const EnumCallback& callback)
{
    // A failing enumeration logs nothing and offers nothing.
    if (m_failEnum)
        return false;
    Offer(callback, true);
    return true;
}

bool CFakeGamepadSystem::EnumNewDevices(const EnumCallback& callback)
{
    Offer(callback, false);
    return true;
}

void CFakeGamepadSystem::Offer(const EnumCallback& callback, bool all)
{
    // The callback sets pads up: it runs outside the lock.
    std::vector<std::pair<int, std::string>> offers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (std::size_t i = 0; i < m_pads.size(); ++i) {
            Entry& entry = m_pads[i];
            // With all false (EnumNewDevices), a pad offered before is skipped; an unplugged pad
            // is never offered.
            if ((entry.offered && !all) || !entry.pad->IsAttached())
                continue;
            // The index into m_pads is the device index that DeviceId and SetUp take later.
            offers.emplace_back(static_cast<int>(i), entry.name);
        }
    }
    for (const auto& offer : offers) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The pad is marked before its callback runs, so even the pad whose callback stops the
            // enumeration counts as offered.
            m_pads[static_cast<std::size_t>(offer.first)].offered = true;
        }
        // A false return from the callback ends the enumeration; later pads stay unoffered for the
        // next EnumNewDevices.
        if (!callback(offer.first, offer.second.c_str()))
            break;
    }
}

std::string CFakeGamepadSystem::DeviceId(int index)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_pads.size()))
        return std::string();
    return m_pads[static_cast<std::size_t>(index)].id;
}

std::unique_ptr<IGamepadDevice> CFakeGamepadSystem::SetUp(int index)
{
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (index < 0 || index >= static_cast<int>(m_pads.size()))
            return nullptr;
        // The entry is copied under the lock, so logging and Acquire run outside it.
        entry = m_pads[static_cast<std::size_t>(index)];
    }
    m_log->Add("setup " + entry.name);
    // For a failSetUp pad the call is logged, but Acquire is not called, so AcquireCount does not
    // change.
    if (entry.failSetUp || !entry.pad->Acquire())
        return nullptr;
    return std::make_unique<CFakeGamepadHandle>(entry.pad, m_log, entry.name);
}

void CFakeGamepadSystem::Shutdown()
{
    m_log->Add("shutdown");
}

void CFakeGamepadSystem::BeginPass()
{
    m_log->CountPass();
}

void CFakeGamepadLog::CountPass()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_passes;
}

int CFakeGamepadLog::Passes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_passes;
}

void CFakeGamepadSystem::Sleeping(std::chrono::milliseconds interval)
{
    m_log->AddSleep(interval);
}

void CFakeGamepadLog::AddSleep(std::chrono::milliseconds interval)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Each sleep records how many passes had begun, so a test can tell which pass it followed.
        m_sleeps.push_back(Sleep{interval, m_passes});
    }
    // Notifies after the lock is released; WaitSleeps rechecks the count when it wakes.
    m_slept.notify_all();
}

std::vector<CFakeGamepadLog::Sleep> CFakeGamepadLog::Sleeps() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sleeps;
}

bool CFakeGamepadLog::WaitSleeps(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_slept.wait_for(lock, timeout, [&] { return m_sleeps.size() >= count; });
}
