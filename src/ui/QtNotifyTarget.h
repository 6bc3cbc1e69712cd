#pragma once

#include <functional>
#include <memory>

#include "common/Notify.h"

class QSocketNotifier;

// A notification target that delivers on the GUI thread and can be closed.
//
// - Called on the GUI thread, Notify runs the handler at once (then the
//   batch hook, see below).
// - Called on any other thread (a poll thread), Notify queues the call and
//   wakes the GUI thread through an eventfd watched by a QSocketNotifier.
//   For a queued event (NotifyDelivery::Queued: pad and key events, the
//   tower's state, a download's progress and end) it then returns at once;
//   for every other event it waits until the call has run there, or until
//   the target is closed, whichever comes first. The
//   calls of all other threads go through one queue, so they run in the
//   order they were made (per thread, and as the queue saw them across
//   threads). The queue is
//   guarded by a std::mutex, so the hand-off is visible to the thread
//   sanitizer (no Qt event crosses the threads).
// - The GUI thread runs the calls queued at the moment it turns to them, in
//   one go, then calls the batch hook once (calls queued meanwhile come in
//   the next turn of the event loop).
// - RunPending() (GUI thread) runs what is queued now without waiting for
//   the event loop: for a GUI thread that waits for a poll thread outside the
//   event loop and must keep serving it meanwhile.
// - Close() (GUI thread) makes every later Notify return at once, wakes every
//   caller that is waiting, and drops the calls that are still queued. The
//   handler and the batch hook never run after Close() has returned.
//
// The queue lives apart from this object and from the handler's owner, so a
// poll thread that wakes late never touches either.
class CQtNotifyTarget : public CNotifyTarget {
public:
    using Handler = std::function<void(const NotifyEvent& event)>;
    using BatchHook = std::function<void()>;

    // Create on the GUI thread; the handler and the hook run there. The hook
    // runs after each group of calls the handler was given, may be empty.
    explicit CQtNotifyTarget(Handler handler, BatchHook afterBatch = {});
    ~CQtNotifyTarget() override;
    CQtNotifyTarget(const CQtNotifyTarget&) = delete;
    CQtNotifyTarget& operator=(const CQtNotifyTarget&) = delete;

    void Notify(const NotifyEvent& event) override;

    void Close();
    // Runs the calls queued now, then the batch hook. GUI thread.
    void RunPending();

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<QSocketNotifier> m_pWake; // GUI thread: runs the queued calls
};
