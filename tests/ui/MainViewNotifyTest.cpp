// test-labels: threads
// The view's notification target: poll threads wait until the GUI thread has
// handled their call, and closing the target releases them at once.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "ui/QtNotifyTarget.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::PumpUntil;

TEST(QtNotifyTargetTest, GuiThreadCallsRunAtOnce)
{
    zumi_test::TestApp();
    std::vector<unsigned> seen;
    CQtNotifyTarget target([&](unsigned m, std::uintptr_t, std::intptr_t) { seen.push_back(m); });
    target.Notify(WM_DEVICE_ADDED, 0, 0);
    EXPECT_EQ(seen, std::vector<unsigned>{WM_DEVICE_ADDED});
    target.Close();
    target.Notify(WM_DEVICE_ADDED, 0, 0);
    EXPECT_EQ(seen.size(), 1u);
}

TEST(QtNotifyTargetTest, PollThreadWaitsUntilTheGuiThreadHandledIt)
{
    zumi_test::TestApp();
    QThread* handledOn = nullptr;
    std::atomic<int> handled{0};
    CQtNotifyTarget target([&](unsigned, std::uintptr_t w, std::intptr_t l) {
        handledOn = QThread::currentThread();
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(l, 9);
        ++handled;
    });
    std::atomic<bool> returned{false};
    std::thread poll([&] {
        target.Notify(WM_PAD_EVENT, 5, 9);
        // Synchronous: the handler has run by the time Notify returns.
        EXPECT_EQ(handled.load(), 1);
        returned = true;
    });
    // Nothing runs while the GUI thread does not turn its loop.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(handled.load(), 0);
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    poll.join();
    EXPECT_EQ(handledOn, QThread::currentThread());
}

TEST(QtNotifyTargetTest, CloseReleasesAWaitingCallerAndDropsItsCall)
{
    zumi_test::TestApp();
    int handled = 0;
    CQtNotifyTarget target([&](unsigned, std::uintptr_t, std::intptr_t) { ++handled; });
    auto waiting = std::async(std::launch::async, [&] { target.Notify(WM_KEY_EVENT, 0, 1); });
    // The call is queued but the GUI thread is busy (here: in this test) and
    // joins the caller, as the frame does at shutdown.
    ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    target.Close();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    // The queued call comes round later and does nothing.
    zumi_test::ProcessEvents();
    EXPECT_EQ(handled, 0);
    // And later calls return at once.
    auto later = std::async(std::launch::async, [&] { target.Notify(WM_KEY_EVENT, 0, 1); });
    EXPECT_EQ(later.wait_for(2s), std::future_status::ready);
}

TEST(QtNotifyTargetTest, DestroyedViewIsNeverTouched)
{
    zumi_test::TestApp();
    auto view = std::make_unique<CTolvixView>();
    CDevInfo pad;
    pad.m_strName = "Pad";
    pad.m_nInstance = 1;
    auto waiting = std::async(std::launch::async, [&, target = static_cast<CNotifyTarget*>(view.get())] {
        target->Notify(WM_DEVICE_ADDED, reinterpret_cast<std::uintptr_t>(&pad), 0);
    });
    ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    // The frame closes the target before the view goes; the view also closes it itself.
    view.reset();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    zumi_test::ProcessEvents(); // the queued call must not reach the dead view
}

TEST(QtNotifyTargetTest, ManyThreadsDeliverEveryLineInTheView)
{
    zumi_test::TestApp();
    CTolvixView view;
    view.m_bShowMessages = 1;
    CDevInfo pads[3];
    for (int i = 0; i < 3; ++i) {
        pads[i].m_strName = "Pad";
        pads[i].m_nInstance = i + 1;
    }
    constexpr int PER_THREAD = 50;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                view.Notify(WM_PAD_EVENT, reinterpret_cast<std::uintptr_t>(&pads[t]), i % 48);
            ++finished;
        });
    EXPECT_TRUE(PumpUntil([&] { return finished.load() == 3; }));
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(view.m_listMessages->count(), 3 * PER_THREAD);
}

} // namespace
