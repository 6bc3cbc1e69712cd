// test-labels: threads
// A lost tower is looked for again by the link's own thread: never by the
// thread that runs the event loop, never inside a poll pass. The tower is a
// pty reached through a path (as the virtual tower's --link makes one); it
// vanishes and a new one appears at the same path. Which thread tells the
// link's target that the tower is found shows who found it.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/Notify.h"
#include "link/RCXComm.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::Pty;

// Records TowerState with the thread that sent it; never waits.
class TowerStates : public CNotifyTarget {
public:
    struct Seen {
        TowerPresence state;
        int error;
        std::thread::id thread;
    };

    void Notify(const NotifyEvent& event) override
    {
        const auto* tower = std::get_if<TowerState>(&event);
        if (tower == nullptr)
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_seen.push_back({tower->presence, tower->error, std::this_thread::get_id()});
        }
        m_changed.notify_all();
    }

    // Waits up to `limit` until `count` states have come; all of them so far.
    std::vector<Seen> WaitFor(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, limit, [&] { return m_seen.size() >= count; });
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

bool PointAt(const std::string& path, const std::string& target)
{
    const std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    return ::symlink(target.c_str(), tmp.c_str()) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
}

bool LineSetUp(const Pty& pty)
{
    termios t{};
    return ::tcgetattr(pty.MasterFd(), &t) == 0 && ::cfgetospeed(&t) == B2400 && (t.c_cflag & PARODD);
}

class TowerRetry : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = zumi_test::MakeTempDir("tower") + "/rcx-tower";
        first = std::make_unique<Pty>();
        ASSERT_TRUE(PointAt(node, first->SlavePath()));
        link.SetNotifyTarget(&states);
        ASSERT_TRUE(link.Open(node));
    }
    void TearDown() override { link.Close(); }

    // The tower is pulled out: its pty and the path go.
    void PullOut()
    {
        first->CloseMaster();
        ::unlink(node.c_str());
    }

    std::string node;
    std::unique_ptr<Pty> first;
    TowerStates states;
    CRCXComm link;
};

// A poll thread keeps sending through the loss and the find, as a held
// stick would: the tower is found by neither it nor this thread.
TEST_F(TowerRetry, IsFoundByTheLinksOwnThreadWhilePassesGoOn)
{
    std::atomic<bool> stop{false};
    std::atomic<std::thread::id> pollId{};
    std::thread poll([&] {
        pollId = std::this_thread::get_id();
        while (!stop) {
            link.Send(7);
            std::this_thread::sleep_for(5ms);
        }
    });
    ASSERT_EQ(first->Read(9), zumi_test::ExpectedFrame(7));
    PullOut();
    const std::vector<TowerStates::Seen> lost = states.WaitFor(1, 2s);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].state, TowerPresence::Lost);
    EXPECT_EQ(lost[0].error, EIO);
    EXPECT_EQ(lost[0].thread, pollId.load()) << "the pass whose write failed tells it";
    EXPECT_EQ(link.State(), LinkState::Lost);

    Pty second;
    ASSERT_TRUE(PointAt(node, second.SlavePath()));
    const std::vector<TowerStates::Seen> seen = states.WaitFor(2, 3s);
    ASSERT_EQ(seen.size(), 2u) << "not found again";
    EXPECT_EQ(seen[1].state, TowerPresence::Found);
    EXPECT_NE(seen[1].thread, std::this_thread::get_id());
    EXPECT_NE(seen[1].thread, pollId.load()) << "found inside a poll pass";
    EXPECT_EQ(link.State(), LinkState::Open);
    EXPECT_TRUE(LineSetUp(second)) << "the serial set-up runs again";
    // The passes' frames flow again, whole.
    EXPECT_EQ(second.Read(9), zumi_test::ExpectedFrame(7));
    stop = true;
    poll.join();
}

// After the loss nothing sends and this thread only waits: the link finds
// the tower all the same.
TEST_F(TowerRetry, IsFoundWithoutAnyCaller)
{
    PullOut();
    link.Send(5); // the write that finds the tower gone
    ASSERT_EQ(states.WaitFor(1, 2s).size(), 1u);
    Pty second;
    ASSERT_TRUE(PointAt(node, second.SlavePath()));
    const std::vector<TowerStates::Seen> seen = states.WaitFor(2, 3s);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].state, TowerPresence::Found);
    EXPECT_NE(seen[1].thread, std::this_thread::get_id());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(second.ReadAll(50ms).empty()) << "the lost frame is dropped, not queued";
    link.Send(6);
    EXPECT_EQ(second.Read(9), zumi_test::ExpectedFrame(6));
}

// Close stops the looking: a tower that comes back afterwards is left alone.
TEST_F(TowerRetry, CloseStopsLookingAndOpenStartsAfresh)
{
    PullOut();
    link.Send(5);
    ASSERT_EQ(states.WaitFor(1, 2s).size(), 1u);
    link.Close();
    EXPECT_EQ(link.State(), LinkState::Closed);
    Pty second;
    ASSERT_TRUE(PointAt(node, second.SlavePath()));
    EXPECT_EQ(states.WaitFor(2, 2500ms).size(), 1u) << "looked for after Close";
    EXPECT_FALSE(LineSetUp(second));
    EXPECT_FALSE(link.IsOpen());
    // Switched on again, it opens at once.
    ASSERT_TRUE(link.Open(node));
    link.Send(6);
    EXPECT_EQ(second.Read(9), zumi_test::ExpectedFrame(6));
}

} // namespace
