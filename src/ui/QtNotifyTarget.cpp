#include "ui/QtNotifyTarget.h"

#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace {

// One call from a poll thread. A waiting caller knows its call has run once
// `done` has reached its number: calls run in the order of their numbers.
struct Call {
    NotifyEvent event;
    std::uint64_t number;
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
    bool closed = false; // written under `lock`, by the GUI thread only
    std::deque<Call> queue;
    std::uint64_t queued = 0; // numbers given so far
    std::uint64_t done = 0;   // highest number whose waiting caller may go on
    Handler handler;          // set once; used on the GUI thread only
    BatchHook afterBatch;     // likewise
    QThread* guiThread = nullptr;
    int wakeFd = -1; // written under `lock` while not closed
};

namespace {

// GUI thread: runs the calls queued now, one at a time, outside the lock,
// then the batch hook. The running order is the queue's.
void RunQueued(const std::shared_ptr<CQtNotifyTarget::State>& state)
{
    std::uint64_t count = 0;
    if (::read(state->wakeFd, &count, sizeof count) < 0) {
        // EAGAIN: another round already took the wake-up; the queue tells the rest.
    }
    std::deque<Call> batch;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->closed)
            return;
        batch.swap(state->queue);
    }
    if (batch.empty())
        return;
    for (const Call& call : batch) {
        // Only this thread closes: reading the flag needs no lock here.
        if (state->closed)
            return;
        if (state->handler)
            state->handler(call.event);
        if (!IsQueued(call.event)) {
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->done = call.number;
            }
            state->changed.notify_all();
        }
    }
    if (!state->closed && state->afterBatch)
        state->afterBatch();
}

} // namespace

CQtNotifyTarget::CQtNotifyTarget(Handler handler, BatchHook afterBatch) : m_state(std::make_shared<State>())
{
    m_state->handler = std::move(handler);
    m_state->afterBatch = std::move(afterBatch);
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

void CQtNotifyTarget::Notify(const NotifyEvent& event)
{
    // A copy: a caller that wakes after the target is gone still has its state.
    const std::shared_ptr<State> state = m_state;
    if (QThread::currentThread() == state->guiThread) {
        if (state->closed)
            return;
        if (state->handler)
            state->handler(event);
        if (!state->closed && state->afterBatch)
            state->afterBatch();
        return;
    }

    std::unique_lock<std::mutex> guard(state->lock);
    if (state->closed)
        return;
    const std::uint64_t number = ++state->queued;
    const bool wasEmpty = state->queue.empty();
    state->queue.push_back(Call{event, number});
    // A queue that already held calls has its wake-up pending: the GUI thread
    // takes the whole queue when it turns to it.
    if (wasEmpty) {
        // Under the lock: Close() cannot slip in between, so the descriptor is open.
        const std::uint64_t one = 1;
        if (::write(state->wakeFd, &one, sizeof one) < 0) {
            // Only a full counter (2^64 - 2 wake-ups) can fail, and the GUI thread is then awake anyway.
        }
    }
    if (IsQueued(event))
        return;
    state->changed.wait(guard, [&] { return state->done >= number || state->closed; });
}

void CQtNotifyTarget::RunPending()
{
    RunQueued(m_state);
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
