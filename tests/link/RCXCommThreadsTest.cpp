// test-labels: threads
// Senders on several threads share the link; its lock keeps frames whole and
// is held across ChangePort's box.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/UserMessage.h"
#include "link/RCXComm.h"
#include "link/RCXFrame.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

using zumi_test::Pty;

TEST(RCXCommThreadsTest, ConcurrentSendersNeverInterleave)
{
    constexpr int PER_THREAD = 300; // 2 x 300 x 9 bytes fit the pty unread
    Pty pty;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));

    // Thread A sends 1..100 over and over, thread B 101..200; the messages of
    // each thread must come out whole and in that thread's order.
    auto sender = [&link](int base) {
        for (int i = 0; i < PER_THREAD; ++i)
            link.Send(static_cast<std::uint8_t>(base + i % 100));
    };
    std::thread a(sender, 1), b(sender, 101);
    a.join();
    b.join();

    const auto bytes = pty.Read(2 * PER_THREAD * RCX_FRAME_SIZE, std::chrono::seconds(5));
    CRCXFrameDecoder decoder;
    const auto frames = decoder.Feed(bytes);
    EXPECT_EQ(decoder.SkippedBytes(), 0u);
    EXPECT_FALSE(decoder.InFrame());
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(2 * PER_THREAD));
    int nextA = 0, nextB = 0;
    for (const auto& f : frames) {
        ASSERT_TRUE(f.good);
        const int m = f.Message();
        if (m <= 100) {
            EXPECT_EQ(m, 1 + nextA % 100);
            ++nextA;
        } else {
            EXPECT_EQ(m, 101 + nextB % 100);
            ++nextB;
        }
    }
    EXPECT_EQ(nextA, PER_THREAD);
    EXPECT_EQ(nextB, PER_THREAD);
    link.Close();
}

TEST(RCXCommThreadsTest, ChangePortHoldsTheLockAcrossItsBox)
{
    Pty a;
    CRCXComm link;
    ASSERT_TRUE(link.Open(a.SlavePath()));
    const std::string missing = zumi_test::MakeTempDir("gone") + "/port";

    // A box that stays up until the test lets it go.
    std::mutex mu;
    std::condition_variable cv;
    bool boxUp = false, dismiss = false;
    auto previous = SetUserMessageHandler([&](const std::string&, const std::string&) {
        std::unique_lock<std::mutex> lk(mu);
        boxUp = true;
        cv.notify_all();
        cv.wait(lk, [&] { return dismiss; });
    });

    std::thread ui([&] { EXPECT_FALSE(link.ChangePort(missing)); });
    {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return boxUp; });
    }
    // Message 0 does not take the lock, so it returns while the box is up.
    link.Send(0);

    // A real sender waits for the box.
    std::atomic<bool> sent{false};
    std::thread poller([&] {
        link.Send(5);
        sent = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(sent.load());
    {
        std::lock_guard<std::mutex> lk(mu);
        dismiss = true;
    }
    cv.notify_all();
    ui.join();
    poller.join();
    EXPECT_TRUE(sent.load());
    SetUserMessageHandler(previous);

    // The change failed: the link is closed and the frame went nowhere.
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(a.ReadAll().empty());
}
