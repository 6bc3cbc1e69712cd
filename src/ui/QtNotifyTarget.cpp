#include "ui/QtNotifyTarget.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <utility>

struct CQtNotifyTarget::State {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    Handler handler; // used on the GUI thread only
    QThread* guiThread = nullptr;
};

namespace {

// One queued call: done once the GUI thread has run it or dropped it.
struct Call {
    bool done = false;
};

} // namespace

CQtNotifyTarget::CQtNotifyTarget(Handler handler)
    : m_state(std::make_shared<State>()), m_context(std::make_unique<QObject>())
{
    m_state->handler = std::move(handler);
    m_state->guiThread = m_context->thread();
}

CQtNotifyTarget::~CQtNotifyTarget()
{
    Close();
}

void CQtNotifyTarget::Notify(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::shared_ptr<State> state = m_state;
    if (QThread::currentThread() == state->guiThread) {
        bool closed;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            closed = state->closed;
        }
        if (!closed && state->handler)
            state->handler(message, wParam, lParam);
        return;
    }

    auto call = std::make_shared<Call>();
    std::unique_lock<std::mutex> guard(state->lock);
    if (state->closed)
        return;
    // Posting under the lock: Close() cannot slip in between the check and the post.
    QMetaObject::invokeMethod(
        m_context.get(),
        [state, call, message, wParam, lParam]() {
            bool run;
            {
                std::lock_guard<std::mutex> g(state->lock);
                run = !state->closed;
            }
            if (run && state->handler)
                state->handler(message, wParam, lParam);
            {
                std::lock_guard<std::mutex> g(state->lock);
                call->done = true;
            }
            state->changed.notify_all();
        },
        Qt::QueuedConnection);
    state->changed.wait(guard, [&] { return call->done || state->closed; });
}

void CQtNotifyTarget::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->closed = true;
    }
    m_state->changed.notify_all();
}

bool CQtNotifyTarget::IsClosed() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->closed;
}
