// test-labels: threads
// The view's notification target: poll threads hand over pad and key events
// without waiting and wait for the other events until the GUI thread has
// handled them; closing the target releases them at once and drops what is
// still queued.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "UiTestSupport.h"
#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/KeyboardInput.h"
#include "link/RCXComm.h"
#include "model/DevInfo.h"
#include "support/FakeKeyboard.h"
#include "support/InputPeers.h"
#include "support/NotifyEvents.h"
#include "support/Pty.h"
#include "ui/QtNotifyTarget.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::PumpUntil;

// A key event (a break) or a pad event of `device` with this code.
NotifyEvent InputEvent(CDevInfo* device, bool key, int code)
{
    if (key)
        return KeyEvent{device, code, false};
    return PadEvent{device, code};
}

TEST(QtNotifyTargetTest, GuiThreadCallsRunAtOnce)
{
    zumi_test::TestApp();
    std::vector<NotifyEvent> seen;
    CQtNotifyTarget target([&](const NotifyEvent& e) { seen.push_back(e); });
    target.Notify(DeviceAdded{nullptr});
    EXPECT_EQ(seen, std::vector<NotifyEvent>{DeviceAdded{nullptr}});
    target.Close();
    target.Notify(DeviceAdded{nullptr});
    EXPECT_EQ(seen.size(), 1u);
}

TEST(QtNotifyTargetTest, PollThreadWaitsUntilTheGuiThreadHandledASynchronousMessage)
{
    zumi_test::TestApp();
    QThread* handledOn = nullptr;
    std::atomic<int> handled{0};
    CDevInfo record;
    CQtNotifyTarget target([&](const NotifyEvent& e) {
        handledOn = QThread::currentThread();
        EXPECT_EQ(e, NotifyEvent(DeviceAdded{&record}));
        ++handled;
    });
    std::atomic<bool> returned{false};
    std::thread poll([&] {
        target.Notify(DeviceAdded{&record});
        // It waits: the handler has run by the time Notify returns.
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
    CQtNotifyTarget target([&](const NotifyEvent&) { ++handled; });
    auto waiting = std::async(std::launch::async, [&] { target.Notify(CommsState{false}); });
    // The call is queued but the GUI thread is busy (here: in this test) and
    // joins the caller, as the frame does at shutdown.
    ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    target.Close();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    // The queued call comes round later and does nothing.
    zumi_test::ProcessEvents();
    EXPECT_EQ(handled, 0);
    // And later calls return at once.
    auto later = std::async(std::launch::async, [&] { target.Notify(CommsState{false}); });
    EXPECT_EQ(later.wait_for(2s), std::future_status::ready);
}

TEST(QtNotifyTargetTest, DestroyedViewIsNeverTouched)
{
    zumi_test::TestApp();
    auto view = std::make_unique<CTolvixView>(zumi_test::TestServices());
    CDevInfo pad;
    pad.m_strName = "Pad";
    pad.m_nInstance = 1;
    auto waiting = std::async(std::launch::async, [&, target = static_cast<CNotifyTarget*>(view.get())] {
        target->Notify(DeviceAdded{&pad});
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
    CTolvixView view(zumi_test::TestServices());
    zumi_test::LoggingBox(view)->click();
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
                view.Notify(PadEvent{&pads[t], i % 48});
            ++finished;
        });
    EXPECT_TRUE(PumpUntil(
        [&] { return finished.load() == 3 && zumi_test::MessageLog(view)->count() == 3 * PER_THREAD; }));
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(zumi_test::MessageLog(view)->count(), 3 * PER_THREAD);
}

std::vector<std::string> LogLines(const CTolvixView& view)
{
    std::vector<std::string> lines;
    for (int i = 0; i < zumi_test::MessageLog(view)->count(); ++i)
        lines.push_back(zumi_test::MessageLog(view)->item(i)->text().toStdString());
    return lines;
}

// Events that a poll thread sends while the GUI thread is busy are logged in
// one go; the log ends exactly as when the same events come one at a time on
// the GUI thread (at most LOG_MAX_LINES lines, a line that finds them all
// there empties the log first).
TEST(QtNotifyTargetTest, ALogBatchEndsAsTheSameLinesOneByOne)
{
    zumi_test::TestApp();
    CDevInfo pads[7];
    for (int p = 0; p < 7; ++p) {
        pads[p].m_strName = "Pad";
        pads[p].m_nInstance = p + 1;
        for (int c = 0; c < PAD_MSG_SLOTS; ++c)
            pads[p].m_padMsg[c] = static_cast<std::uint8_t>(c + 1);
    }
    const auto w = [&](int i) { return &pads[i % 7]; };
    // Lines already in the log, lines in the batch.
    const std::pair<int, int> cases[] = {{0, 5},   {0, 201}, {0, 202},   {199, 2},
                                         {200, 3}, {201, 1}, {150, 450}, {3, 1000}};
    for (const auto& [before, batch] : cases) {
        SCOPED_TRACE(std::to_string(before) + " + " + std::to_string(batch));
        CTolvixView batched(zumi_test::TestServices()), oneByOne(zumi_test::TestServices());
        for (CTolvixView* v : {&batched, &oneByOne}) {
            zumi_test::LoggingBox(*v)->click();
            for (int i = 0; i < before; ++i)
                v->Notify(PadEvent{w(i + 3), i % 48});
        }
        std::thread poll([&] {
            for (int i = 0; i < batch; ++i)
                batched.Notify(InputEvent(w(i), i % 2 != 0, i % 2 ? (i % 119) + 1 : i % 48));
        });
        poll.join();
        for (int i = 0; i < batch; ++i)
            oneByOne.Notify(InputEvent(w(i), i % 2 != 0, i % 2 ? (i % 119) + 1 : i % 48));
        const std::vector<std::string> expected = LogLines(oneByOne);
        ASSERT_LE(expected.size(), 201u);
        EXPECT_TRUE(PumpUntil([&] { return LogLines(batched) == expected; }))
            << LogLines(batched).size() << " lines against " << expected.size();
    }
}

// Three poll threads send pad and key events while the GUI thread is busy:
// none of them waits. Each thread's events run in its sending order, all in
// one batch, and an event that its sender waits for waits until the events
// its thread sent before have run.
TEST(QtNotifyTargetTest, InputEventsDoNotWaitAndRunInSendingOrder)
{
    zumi_test::TestApp();
    std::vector<NotifyEvent> seen; // in handling order
    int batches = 0;
    std::size_t seenAtFirstBatch = 0;
    CQtNotifyTarget target([&](const NotifyEvent& e) { seen.push_back(e); },
                           [&] {
                               if (batches++ == 0)
                                   seenAtFirstBatch = seen.size();
                           });
    constexpr int THREADS = 3;
    constexpr int PER_THREAD = 200;
    CDevInfo records[THREADS]; // one per sending thread
    std::vector<std::future<void>> senders;
    for (int t = 0; t < THREADS; ++t)
        senders.push_back(std::async(std::launch::async, [&target, &records, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                target.Notify(InputEvent(&records[t], i % 2 != 0, i));
        }));
    // Nothing runs the GUI loop meanwhile, yet every sender gets through.
    for (auto& f : senders)
        ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(seen.empty());

    // An event that waits, after its thread's events.
    auto added = std::async(std::launch::async, [&target] { target.Notify(DeviceAdded{nullptr}); });
    ASSERT_EQ(added.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(PumpUntil([&] { return added.wait_for(0s) == std::future_status::ready; }));

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(THREADS * PER_THREAD + 1));
    EXPECT_TRUE(std::holds_alternative<DeviceAdded>(seen.back()));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(seenAtFirstBatch, seen.size());
    std::vector<int> next(THREADS, 0);
    for (std::size_t n = 0; n + 1 < seen.size(); ++n) {
        const NotifyEvent& e = seen[n];
        const CDevInfo* device =
            std::holds_alternative<KeyEvent>(e) ? std::get<KeyEvent>(e).device : std::get<PadEvent>(e).device;
        const std::ptrdiff_t t = device - records;
        ASSERT_TRUE(t >= 0 && t < THREADS);
        const int i = next[static_cast<std::size_t>(t)]++;
        EXPECT_EQ(e, InputEvent(&records[t], i % 2 != 0, i)) << "thread " << t;
    }
    EXPECT_EQ(next, std::vector<int>(THREADS, PER_THREAD));
}

// The real keyboard input and link: while the GUI thread is busy, the poll
// thread sends the frame of every change, pass after pass; the window then
// handles the events in the order of the frames.
TEST(QtNotifyTargetTest, KeyFramesGoOutWhileTheWindowIsBusyAndItsEventsFollowInOrder)
{
    zumi_test::TestApp();
    zumi_test::Pty tower;
    CRCXComm link;
    ASSERT_TRUE(link.Open(tower.SlavePath()));
    CFakeKeyboard fake;
    std::vector<KeyEvent> events;
    std::vector<std::size_t> framesWhenHandled;
    std::size_t frames = 0;
    CQtNotifyTarget target([&](const NotifyEvent& e) {
        if (const auto* key = std::get_if<KeyEvent>(&e)) {
            events.push_back(*key);
            framesWhenHandled.push_back(frames);
        }
    });
    auto input = std::make_unique<CKeyboardInput>(&target, &link, fake.Factory());
    for (int k : {30, 31}) {
        StoreShared(CKeyboardInputPeer::Record(*input)->m_keyMsg[k], static_cast<std::uint8_t>(k));
        StoreShared(CKeyboardInputPeer::Record(*input)->m_keyMsg[KEY_BREAK_OFFSET + k],
                    static_cast<std::uint8_t>(100 + k));
    }
    const std::pair<int, bool> changes[] = {{30, true}, {31, true}, {30, false}, {31, false}};
    for (const auto& [key, press] : changes) {
        if (press)
            fake.m_state.Press(key);
        else
            fake.m_state.Release(key);
        const std::uint8_t message = static_cast<std::uint8_t>(press ? key : 100 + key);
        ASSERT_EQ(tower.Read(9, 2000ms), zumi_test::ExpectedFrame(message)) << "key " << key;
        ++frames;
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(PumpUntil([&] { return events.size() == 4; }));
    CDevInfo* const kbd = CKeyboardInputPeer::Record(*input);
    EXPECT_EQ(events,
              (std::vector<KeyEvent>{{kbd, 30, true}, {kbd, 31, true}, {kbd, 30, false}, {kbd, 31, false}}));
    EXPECT_EQ(framesWhenHandled, (std::vector<std::size_t>{4, 4, 4, 4}));
    target.Close();
    input.reset();
    link.Close();
}

// Poll threads keep sending while the GUI thread closes the target with
// events still queued: nothing runs after Close, the senders are never held
// up, and the queued events are dropped. Run under the thread sanitizer.
TEST(QtNotifyTargetTest, ClosingWithEventsQueuedDropsThem)
{
    zumi_test::TestApp();
    std::atomic<bool> closed{false};
    std::atomic<bool> stop{false};
    int handled = 0;
    int afterClose = 0;
    int batches = 0;
    auto target = std::make_unique<CQtNotifyTarget>(
        [&](const NotifyEvent&) {
            ++handled;
            afterClose += closed.load() ? 1 : 0;
        },
        [&] {
            ++batches;
            afterClose += closed.load() ? 1 : 0;
        });
    std::atomic<long> sent{0};
    CDevInfo records[4]; // one per sending thread
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                target->Notify(InputEvent(&records[t], i % 2 != 0, i));
                ++sent;
            }
        });
    EXPECT_TRUE(PumpUntil([&] { return handled > 1000; }));
    // Some more are queued now that nobody runs.
    const long queuedFrom = sent.load();
    while (sent.load() < queuedFrom + 1000)
        std::this_thread::yield();
    target->Close();
    closed = true;
    const int handledAtClose = handled;
    // The senders go on (Notify returns at once), then stop.
    const long sentAtClose = sent.load();
    while (sent.load() < sentAtClose + 1000)
        std::this_thread::yield();
    stop = true;
    for (std::thread& t : senders)
        t.join();
    zumi_test::ProcessEvents();
    zumi_test::ProcessEvents();
    EXPECT_EQ(handled, handledAtClose);
    EXPECT_EQ(afterClose, 0);
    EXPECT_GE(batches, 1);
    EXPECT_LT(handled, sent.load());
    target.reset();
    zumi_test::ProcessEvents();
}

// The view goes with log lines of queued events not yet handled.
TEST(QtNotifyTargetTest, DestroyedViewWithQueuedEventsIsNeverTouched)
{
    zumi_test::TestApp();
    auto view = std::make_unique<CTolvixView>(zumi_test::TestServices());
    zumi_test::LoggingBox(*view)->click();
    CDevInfo pad;
    pad.m_strName = "Pad";
    pad.m_nInstance = 1;
    std::thread poll([&, target = static_cast<CNotifyTarget*>(view.get())] {
        for (int i = 0; i < 500; ++i)
            target->Notify(PadEvent{&pad, i % 48});
    });
    poll.join();
    ASSERT_EQ(zumi_test::MessageLog(*view)->count(), 0) << "the events wait in the queue";
    view.reset();
    // A new view, logging, most likely where the old one was: the old queue's
    // calls must reach neither.
    auto next = std::make_unique<CTolvixView>(zumi_test::TestServices());
    zumi_test::LoggingBox(*next)->click();
    zumi_test::ProcessEvents();
    zumi_test::ProcessEvents();
    EXPECT_EQ(zumi_test::MessageLog(*next)->count(), 0);
}

} // namespace
