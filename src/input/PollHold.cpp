#include "input/PollHold.h"

void CPollHold::Hold(const std::function<void()>& wake, const std::function<void()>& serve)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bStop || m_bHeld)
            return;
        m_bAsked = true;
    }
    if (wake)
        wake();
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bHeld && !m_bStop) {
        if (m_changed.wait_for(lock, HOLD_SERVE_INTERVAL, [this] { return m_bHeld || m_bStop; }))
            break;
        // The poll thread may be waiting for this thread: let it go on.
        lock.unlock();
        if (serve)
            serve();
        lock.lock();
    }
}

void CPollHold::Resume()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bAsked = false;
        m_bHeld = false;
        ++m_nRound;
    }
    m_changed.notify_all();
}

void CPollHold::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
        m_bAsked = false;
    }
    m_changed.notify_all();
}

bool CPollHold::Asked() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bAsked && !m_bHeld;
}

bool CPollHold::Checkpoint()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bAsked && !m_bStop) {
        m_bHeld = true;
        m_changed.notify_all();
        const unsigned round = m_nRound;
        m_changed.wait(lock, [this, round] { return m_nRound != round || m_bStop; });
    }
    return !m_bStop;
}
