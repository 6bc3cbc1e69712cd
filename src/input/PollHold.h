#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// How often CPollHold::Hold serves the notifications while it waits.
constexpr std::chrono::milliseconds HOLD_SERVE_INTERVAL{2};

// Lets the user-interface thread hold a poll thread between two passes, so
// that it can touch the pressed flags itself (to release the held controls
// before the link closes or moves) and knows that no pass runs meanwhile.
//
// The poll thread calls Checkpoint() between its passes. The user-interface
// thread calls Hold(), then Resume() or, when the poll thread is to end,
// Stop(). Everything the user-interface thread writes while the thread is
// held is seen by the thread's next pass (the hand-over runs through the
// hold's mutex).
//
// The deadlock rule: the poll thread may be waiting for the user-interface
// thread (in a notification its sender waits for, NotifyDelivery::Waits)
// when Hold() is called, so Hold() calls `serve` every HOLD_SERVE_INTERVAL
// while it waits, and `serve` must run the notifications that can be
// waiting. Hold() has no time limit: it returns once the poll thread's pass
// in progress has ended. Nothing here throws (but a failing std::mutex).
class CPollHold {
public:
    CPollHold() = default;
    CPollHold(const CPollHold&) = delete;
    CPollHold& operator=(const CPollHold&) = delete;

    // User-interface thread. Asks for the hold, calls `wake` to end the poll
    // thread's sleep, and returns once the thread sits in Checkpoint(), or at
    // once after Stop(). A second Hold() while held returns at once.
    void Hold(const std::function<void()>& wake, const std::function<void()>& serve);
    // User-interface thread: the held thread goes on with a pass at once.
    void Resume();
    // User-interface thread: the thread is to end; a held thread is let go.
    void Stop();

    // Whether a hold is asked for and not yet taken: a sleeping poll thread
    // checks it to wake. Any thread.
    bool Asked() const;
    // Poll thread, between passes: when a hold is asked for, stays here until
    // Resume() or Stop(). False once Stop() was called (the thread ends).
    bool Checkpoint();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bAsked = false; // Hold() wants the thread held
    bool m_bHeld = false;  // the thread sits in Checkpoint(), not yet resumed
    bool m_bStop = false;
    unsigned m_nRound = 0; // counts the Resume() calls: a held thread waits for the next
};
