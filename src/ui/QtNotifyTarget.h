#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/Notify.h"

class QSocketNotifier;

// A notification target that delivers on the GUI thread and can be closed.
//
// - Called on the GUI thread, Notify runs the handler at once.
// - Called on any other thread (a poll thread), Notify queues the call, wakes
//   the GUI thread through an eventfd watched by a QSocketNotifier, and waits
//   until the call has run there, or until the target is closed, whichever
//   comes first. The queue is guarded by a std::mutex, so the hand-off is
//   visible to the thread sanitizer (no Qt event crosses the threads).
// - Close() (GUI thread) makes every later Notify return at once, wakes every
//   caller that is waiting, and turns calls that are already queued into
//   no-ops. The handler never runs after Close() has returned.
//
// The waiting state lives apart from this object and from the handler's
// owner, so a poll thread that wakes late never touches either.
class CQtNotifyTarget : public CNotifyTarget {
public:
    using Handler = std::function<void(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;

    // Create on the GUI thread; the handler runs there.
    explicit CQtNotifyTarget(Handler handler);
    ~CQtNotifyTarget() override;
    CQtNotifyTarget(const CQtNotifyTarget&) = delete;
    CQtNotifyTarget& operator=(const CQtNotifyTarget&) = delete;

    void Notify(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    void Close();
    bool IsClosed() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<QSocketNotifier> m_pWake; // GUI thread: runs the queued calls
};
