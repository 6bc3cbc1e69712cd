/*
 * Records notifications behind one mutex and one condition variable that every change signals, so
 * WaitFor, WaitInside and a blocked Notify all wake on the same notify_all and each recheck their
 * own condition. A Notify made while blocking is on waits until Close. Because it leaves only once
 * the target is closed, it always takes the drop path, where it is counted in m_dropped and never
 * recorded.
 */
#include "support/CaptureTarget.h"

namespace zumi_test {

void CaptureTarget::Notify(const NotifyEvent& event)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_block && !m_closed) {
        ++m_inside;
        m_changed.notify_all();
        // Turning blocking off later does not release this wait; only Close does.
        m_changed.wait(lock, [this] { return m_closed; });
        --m_inside;
    }
    if (m_closed) {
        ++m_dropped;
        m_changed.notify_all();
        return;
    }
    m_events.push_back(event);
    m_changed.notify_all();
}

std::vector<NotifyEvent> CaptureTarget::Events() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

std::size_t CaptureTarget::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events.size();
}

void CaptureTarget::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
}

bool CaptureTarget::WaitFor(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
}

void CaptureTarget::BlockNotify(bool block)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_block = block;
}

bool CaptureTarget::WaitInside(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_inside > 0; });
}

std::size_t CaptureTarget::Dropped() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dropped;
}

void CaptureTarget::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
    m_changed.notify_all();
}

bool CaptureTarget::IsClosed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closed;
}

} // namespace zumi_test
