#include "ui/QtNotifyTarget.h"

#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace {

// One call from a poll thread: done once the GUI thread has run it.
struct Call {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool done = false;
};

} // namespace

struct CQtNotifyTarget::State {
    ~State()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    std::deque<std::shared_ptr<Call>> queue;
    Handler handler; // set once; used on the GUI thread only
    QThread* guiThread = nullptr;
    int wakeFd = -1; // written under `lock` while not closed
};

namespace {

// GUI thread: runs every queued call, one at a time, outside the lock.
void RunQueued(const std::shared_ptr<CQtNotifyTarget::State>& state)
{
    std::uint64_t count = 0;
    if (::read(state->wakeFd, &count, sizeof count) < 0) {
        // EAGAIN: another round already took the wake-up; the queue tells the rest.
    }
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (state->closed || state->queue.empty())
                return;
            call = state->queue.front();
            state->queue.pop_front();
        }
        if (state->handler)
            state->handler(call->message, call->wParam, call->lParam);
        {
            std::lock_guard<std::mutex> guard(state->lock);
            call->done = true;
        }
        state->changed.notify_all();
    }
}

} // namespace

CQtNotifyTarget::CQtNotifyTarget(Handler handler) : m_state(std::make_shared<State>())
{
    m_state->handler = std::move(handler);
    m_state->guiThread = QThread::currentThread();
    m_state->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_state->wakeFd < 0) {
        // Without it no poll thread could be served: treat the target as closed.
        std::perror("zumi: eventfd");
        m_state->closed = true;
        return;
    }
    m_pWake = std::make_unique<QSocketNotifier>(m_state->wakeFd, QSocketNotifier::Read);
    std::shared_ptr<State> state = m_state;
    QObject::connect(m_pWake.get(), &QSocketNotifier::activated, m_pWake.get(),
                     [state] { RunQueued(state); });
}

CQtNotifyTarget::~CQtNotifyTarget()
{
    Close();
    m_pWake.reset();
}

void CQtNotifyTarget::Notify(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // A copy: a caller that wakes after the target is gone still has its state.
    const std::shared_ptr<State> state = m_state;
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
    call->message = message;
    call->wParam = wParam;
    call->lParam = lParam;
    std::unique_lock<std::mutex> guard(state->lock);
    if (state->closed)
        return;
    state->queue.push_back(call);
    // Under the lock: Close() cannot slip in between, so the descriptor is open.
    const std::uint64_t one = 1;
    if (::write(state->wakeFd, &one, sizeof one) < 0) {
        // Only a full counter (2^64 - 2 wake-ups) can fail, and the GUI thread is then awake anyway.
    }
    state->changed.wait(guard, [&] { return call->done || state->closed; });
}

void CQtNotifyTarget::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->closed = true;
        m_state->queue.clear();
    }
    m_state->changed.notify_all();
}

bool CQtNotifyTarget::IsClosed() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->closed;
}
