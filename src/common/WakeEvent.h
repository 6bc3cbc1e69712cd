#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// An auto-reset event: one thread sleeps on it, any thread sets it. The
// keyboard poll thread sleeps on one; the keyboard table sets it when a key
// changes and the keyboard input sets it to stop the thread.
//
// It counts how the sleeper sleeps, so that a test (through its peer in
// tests/support) sees it without timing it: how often it came out of a
// wait, how many of its waits had a time limit, and whether it sits in a
// wait right now with the event clear.
class CWakeEvent {
public:
    CWakeEvent() = default;
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    // Sets the event; the sleeper (if any) wakes. Any thread; never blocks
    // for longer than the event's own short lock.
    void Signal();
    // Sleeps until the event is set, then clears it. No time limit.
    void Wait();
    // The same for at most `limit`: true when the event was set, false when
    // the time ran out.
    bool WaitFor(std::chrono::milliseconds limit);

private:
    friend class CWakeEventPeer;

    // Waits that have returned, whether set or timed out.
    std::uint64_t Wakeups() const;
    // Waits begun with a time limit.
    std::uint64_t TimedWaits() const;
    // Waits up to `limit` until the sleeper sits in a wait with the event
    // clear, that is until it has done all the work it was woken for; with
    // `untimed`, only a wait without a time limit counts. False on timeout.
    bool WaitUntilAsleep(bool untimed, std::chrono::milliseconds limit) const;

    enum class Sleep { None, Timed, Untimed };
    void Enter(Sleep how);
    void Leave();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    mutable std::condition_variable m_observed; // the sleeper's state changed
    bool m_set = false;
    Sleep m_sleep = Sleep::None;
    std::uint64_t m_wakeups = 0;
    std::uint64_t m_timedWaits = 0;
};
