// test-labels: threads
// Senders on several threads share the link; its lock keeps frames whole and
// is never held across the link's boxes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// The link's boxes wait for a person; its senders must not. While the box
// of a failed change of port or of a failed serial set-up is up, a sender on
// another thread comes back (its frame dropped: the link is closed).
TEST(RCXCommThreadsTest, SendersDoNotWaitForTheLinksBoxes)
{
    struct Case {
        const char* what;
        bool changePort; // else Open of a node that takes no serial set-up
        const char* box;
    };
    const Case cases[] = {
        {"ChangePort to a missing port", true, "Unable to open change communications port to "},
        {"Open with a failing set-up", false, "RCXComms SetCommState()"},
    };
    for (const Case& c : cases) {
        Pty a;
        CRCXComm link;
        ASSERT_TRUE(link.Open(a.SlavePath()));
        if (!c.changePort)
            link.Close();
        const std::string missing = zumi_test::MakeTempDir("gone") + "/port";

        // A box that stays up until the test lets it go.
        std::mutex mu;
        std::condition_variable cv;
        bool boxUp = false, dismiss = false;
        std::string text;
        auto previous = SetUserMessageHandler([&](MessageKind, const std::string& t, const std::string&) {
            std::unique_lock<std::mutex> lk(mu);
            text = t;
            boxUp = true;
            cv.notify_all();
            cv.wait(lk, [&] { return dismiss; });
        });

        std::thread ui([&] {
            if (c.changePort)
                EXPECT_FALSE(link.ChangePort(missing));
            else
                EXPECT_FALSE(link.Open("/dev/null"));
        });
        {
            std::unique_lock<std::mutex> lk(mu);
            cv.wait(lk, [&] { return boxUp; });
        }
        // A real sender comes back while the box is up.
        std::atomic<bool> sent{false};
        std::thread poller([&] {
            link.Send(5);
            sent = true;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!sent && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(sent.load()) << c.what << ": the sender waited for the box";
        {
            std::lock_guard<std::mutex> lk(mu);
            dismiss = true;
        }
        cv.notify_all();
        ui.join();
        poller.join();
        SetUserMessageHandler(previous);

        EXPECT_EQ(text.rfind(c.box, 0), 0u) << c.what << ": " << text;
        // The link is closed and the frame went nowhere.
        EXPECT_FALSE(link.IsOpen()) << c.what;
        EXPECT_TRUE(a.ReadAll().empty()) << c.what;
    }
}
