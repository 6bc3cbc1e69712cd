#include "common/WakeEvent.h"

void CWakeEvent::Signal()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = true;
    // Under the lock: the owner may destroy the event once Signal's caller
    // has been told to stop (the keyboard table unregisters it under its own
    // lock, which its callers hold around Signal).
    m_wake.notify_one();
    m_observed.notify_all();
}

void CWakeEvent::Enter(Sleep how)
{
    m_sleep = how;
    if (how == Sleep::Timed)
        ++m_timedWaits;
    m_observed.notify_all();
}

void CWakeEvent::Leave()
{
    m_set = false;
    m_sleep = Sleep::None;
    ++m_wakeups;
    m_observed.notify_all();
}

void CWakeEvent::Wait()
{
    std::unique_lock<std::mutex> guard(m_lock);
    Enter(Sleep::Untimed);
    m_wake.wait(guard, [this] { return m_set; });
    Leave();
}

bool CWakeEvent::WaitFor(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(m_lock);
    Enter(Sleep::Timed);
    const bool set = m_wake.wait_for(guard, limit, [this] { return m_set; });
    Leave();
    return set;
}

std::uint64_t CWakeEvent::Wakeups() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_wakeups;
}

std::uint64_t CWakeEvent::TimedWaits() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timedWaits;
}

bool CWakeEvent::WaitUntilAsleep(bool untimed, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_observed.wait_for(guard, limit, [&] {
        return !m_set && (untimed ? m_sleep == Sleep::Untimed : m_sleep != Sleep::None);
    });
}
