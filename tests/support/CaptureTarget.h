#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <variant>
#include <vector>

#include "common/Notify.h"
#include "support/NotifyEvents.h"

namespace zumi_test {

// A notification target for tests of the poll threads.
//
// - Records every delivered notification under a mutex; tests read them with
//   Events()/Count() (all of them, or only those of one type: Events<E>())
//   or wait for them.
// - Close() makes it behave like the view's target at shutdown: from then on
//   Notify returns at once and delivers (records) nothing, and any caller
//   blocked inside Notify is woken.
// - BlockNotify(true) makes every following Notify wait inside until Close();
//   such a notification is not recorded. WaitInside() lets the test know that
//   a poll thread sits in Notify. This stands in for a user-interface thread
//   that is busy or gone.
//
// All members may be called from any thread.
class CaptureTarget : public CNotifyTarget {
public:
    void Notify(const NotifyEvent& event) override;

    std::vector<NotifyEvent> Events() const;
    // Only the notifications of type E, in arrival order.
    template <class E> std::vector<E> Events() const;
    std::size_t Count() const;
    template <class E> std::size_t Count() const;
    void Clear();

    // Waits until at least `count` notifications (of any type, or of type E)
    // have been recorded; false on timeout.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    template <class E>
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

    void BlockNotify(bool block);
    // Waits until some caller is blocked inside Notify; false on timeout.
    bool WaitInside(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Number of Notify calls that returned because the target was closed.
    std::size_t Dropped() const;

    void Close();
    bool IsClosed() const;

private:
    template <class E> std::size_t CountLocked() const;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<NotifyEvent> m_events;
    bool m_block = false;
    bool m_closed = false;
    std::size_t m_inside = 0;
    std::size_t m_dropped = 0;
};

template <class E> std::vector<E> CaptureTarget::Events() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<E> out;
    for (const NotifyEvent& e : m_events)
        if (const E* typed = std::get_if<E>(&e))
            out.push_back(*typed);
    return out;
}

template <class E> std::size_t CaptureTarget::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return CountLocked<E>();
}

template <class E> std::size_t CaptureTarget::CountLocked() const
{
    std::size_t n = 0;
    for (const NotifyEvent& e : m_events)
        if (std::holds_alternative<E>(e))
            ++n;
    return n;
}

template <class E> bool CaptureTarget::WaitFor(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return CountLocked<E>() >= count; });
}

} // namespace zumi_test
