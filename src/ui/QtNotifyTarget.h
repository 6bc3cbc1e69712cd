#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/Notify.h"

class QObject;

// A notification target that delivers on the GUI thread and can be closed.
//
// - Called on the GUI thread, Notify runs the handler at once.
// - Called on any other thread (a poll thread), Notify posts the call to the
//   GUI thread and waits until it has run there, or until the target is
//   closed, whichever comes first.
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
    std::unique_ptr<QObject> m_context; // lives on the GUI thread; queued calls are posted to it
};
