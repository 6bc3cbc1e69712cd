#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/Notify.h"

namespace zumi_test {

// A notification target for tests of the poll threads.
//
// - Records every delivered notification (message, wParam, lParam) under a
//   mutex; tests read them with Events()/Count() or wait for them.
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
    struct Event {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool operator==(const Event& o) const
        {
            return message == o.message && wParam == o.wParam && lParam == o.lParam;
        }
    };

    void Notify(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    std::vector<Event> Events() const;
    // Only the notifications with this message number, in arrival order.
    std::vector<Event> Events(unsigned message) const;
    std::size_t Count() const;
    std::size_t Count(unsigned message) const;
    void Clear();

    // Waits until at least `count` notifications (of any message, or of
    // `message`) have been recorded; false on timeout.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    bool WaitFor(unsigned message, std::size_t count,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

    void BlockNotify(bool block);
    // Waits until some caller is blocked inside Notify; false on timeout.
    bool WaitInside(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Number of Notify calls that returned because the target was closed.
    std::size_t Dropped() const;

    void Close();
    bool IsClosed() const;

private:
    std::size_t CountLocked(unsigned message) const;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    bool m_block = false;
    bool m_closed = false;
    std::size_t m_inside = 0;
    std::size_t m_dropped = 0;
};

} // namespace zumi_test
