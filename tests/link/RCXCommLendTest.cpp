// test-labels: threads
// The link lends its open port to a download: the download talks to the
// tower alone over it, the senders drop their frames meanwhile without ever
// waiting, and the port comes back as it was, or lost when the tower went
// away during the loan. The tower is a pty.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Notify.h"
#include "link/RCXComm.h"
#include "link/RCXPort.h"
#include "platform/PortName.h"
#include "platform/SerialPort.h"
#include "support/CaptureTarget.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using zumi_test::ExpectedFrame;
using zumi_test::Pty;

bool WriteTo(IRCXPort& port, const Bytes& bytes)
{
    return port.Write(bytes.data(), bytes.size(), Clock::now() + 1s) == IRCXPort::Io::Done;
}

Bytes ReadFrom(IRCXPort& port, std::size_t count)
{
    Bytes got;
    const auto end = Clock::now() + 2s;
    std::uint8_t buf[64];
    while (got.size() < count) {
        std::size_t n = 0;
        if (port.Read(buf, sizeof buf, n, end) != IRCXPort::Io::Done)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

bool MasterWrite(const Pty& pty, const Bytes& bytes)
{
    return ::write(pty.MasterFd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

} // namespace

// While a download's thread waits on the lent port for a reply, a sender
// on a thread of its own sends a hundred frames: every Send returns while
// that wait still runs, and not one byte of them reaches the tower; the
// tower hears only the download. Afterwards frames flow again.
TEST(RCXCommLendTest, TheDownloadTalksAloneAndSendersDropWithoutWaiting)
{
    Pty pty;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    link.Send(7);
    ASSERT_EQ(pty.Read(9), ExpectedFrame(7));

    std::unique_ptr<IRCXPort> lent = link.LendPort();
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(link.State(), LinkState::Lent);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(lent->Echoes());
    EXPECT_EQ(link.LendPort(), nullptr) << "lent twice";

    std::atomic<bool> downloadWaiting{false};
    std::atomic<bool> downloadDone{false};
    Bytes reply;
    std::thread download([&] {
        ASSERT_TRUE(WriteTo(*lent, {0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}));
        downloadWaiting = true;
        reply = ReadFrom(*lent, 2); // the brick answers only after the senders are done
        downloadDone = true;
    });
    while (!downloadWaiting)
        std::this_thread::sleep_for(1ms);
    bool sendersWaited = true;
    std::thread sender([&] {
        for (int i = 1; i <= 100; ++i)
            link.Send(static_cast<std::uint8_t>(i));
        sendersWaited = downloadDone.load();
    });
    sender.join();
    EXPECT_FALSE(sendersWaited) << "a Send waited for the download's reply";
    EXPECT_EQ(pty.Read(7, 300ms), (Bytes{0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}));
    ASSERT_TRUE(MasterWrite(pty, {0xAB, 0xCD}));
    download.join();
    EXPECT_EQ(reply, (Bytes{0xAB, 0xCD}));
    EXPECT_TRUE(pty.ReadAll(100ms).empty()) << "a sender's frame reached the tower during the loan";

    // Given back from the download's thread, as a download gives it back.
    std::thread([&] { lent.reset(); }).join();
    EXPECT_EQ(link.State(), LinkState::Open);
    EXPECT_TRUE(link.IsOpen());
    link.Send(9);
    EXPECT_EQ(pty.Read(9), ExpectedFrame(9));
    link.Close();
}

TEST(RCXCommLendTest, ALinkWithoutAnOpenPortLendsNothing)
{
    CRCXComm link;
    EXPECT_EQ(link.LendPort(), nullptr);
    EXPECT_EQ(link.State(), LinkState::Closed);
    Pty pty;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    link.Close();
    EXPECT_EQ(link.LendPort(), nullptr);
    EXPECT_EQ(link.State(), LinkState::Closed);
}

// The USB tower has no echo; the lent port says so, as the link set it up.
TEST(RCXCommLendTest, TheLentUsbTowerHasNoEcho)
{
    Pty pty;
    const char* old = std::getenv(USB_TOWER_ENV);
    const std::string previous = old ? old : "";
    ::setenv(USB_TOWER_ENV, pty.SlavePath().c_str(), 1);
    CRCXComm link;
    ASSERT_TRUE(link.Open("USB1"));
    std::unique_ptr<IRCXPort> lent = link.LendPort();
    ASSERT_NE(lent, nullptr);
    EXPECT_FALSE(lent->Echoes());
    lent.reset();
    link.Close();
    ::setenv(USB_TOWER_ENV, previous.c_str(), 1);
}

// While the port is out, Open and ChangePort refuse without a box, and Close
// makes the link closed once the port is back: then nobody holds the tower.
TEST(RCXCommLendTest, WhileLentOpenAndChangePortRefuseAndCloseWaitsForThePort)
{
    zumi_test::MessageCapture boxes;
    Pty pty, other;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    std::unique_ptr<IRCXPort> lent = link.LendPort();
    ASSERT_NE(lent, nullptr);

    EXPECT_FALSE(link.Open(other.SlavePath()));
    EXPECT_EQ(link.LastOpenError(), EBUSY);
    EXPECT_FALSE(link.ChangePort(other.SlavePath()));
    EXPECT_EQ(link.LastOpenError(), EBUSY);
    EXPECT_EQ(link.m_strPort, pty.SlavePath());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(link.State(), LinkState::Lent);

    link.Close();
    EXPECT_EQ(link.State(), LinkState::Closed);
    // The download still has the tower to itself.
    EXPECT_TRUE(WriteTo(*lent, {0x01}));
    EXPECT_EQ(pty.Read(1), Bytes{0x01});
    lent.reset();
    EXPECT_EQ(link.State(), LinkState::Closed);
    link.Send(9);
    EXPECT_TRUE(pty.ReadAll(100ms).empty());
    CSerialPort someoneElse;
    EXPECT_TRUE(someoneElse.Open(pty.SlavePath())) << "the port stayed claimed after it came back closed";
    someoneElse.Close();
    // And the link opens again as usual.
    EXPECT_TRUE(link.Open(other.SlavePath()));
    link.Close();
}

// The tower goes away while the download has the port. Nothing looks for it
// while the port is out (the download reports the failure itself); once it
// is back the link is lost and says so, as after any loss.
TEST(RCXCommLendTest, ATowerGoneDuringTheLoanIsLostWhenThePortComesBack)
{
    zumi_test::CaptureTarget target;
    Pty pty;
    CRCXComm link;
    link.SetNotifyTarget(&target);
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    std::unique_ptr<IRCXPort> lent = link.LendPort();
    ASSERT_NE(lent, nullptr);

    pty.CloseMaster();
    const Bytes ping = {0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF};
    EXPECT_EQ(lent->Write(ping.data(), ping.size(), Clock::now() + 1s), IRCXPort::Io::Failed);
    EXPECT_EQ(lent->LastError(), EIO);
    std::this_thread::sleep_for(TOWER_RETRY_INTERVAL + 300ms);
    EXPECT_EQ(target.Count<TowerState>(), 0u);
    EXPECT_EQ(link.State(), LinkState::Lent);

    std::thread([&] { lent.reset(); }).join();
    EXPECT_EQ(link.State(), LinkState::Lost);
    ASSERT_TRUE(target.WaitFor<TowerState>(1, 1s));
    EXPECT_EQ(target.Events<TowerState>(), (std::vector<TowerState>{{TowerPresence::Lost, EIO}}));
    link.Close();
    EXPECT_EQ(link.State(), LinkState::Closed);
}

// A port lent and given back while nothing failed is not lost, whatever the
// download's last read said (a reply that never came is not a lost tower).
TEST(RCXCommLendTest, ASilentBrickIsNotALostTower)
{
    zumi_test::CaptureTarget target;
    Pty pty;
    CRCXComm link;
    link.SetNotifyTarget(&target);
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    std::unique_ptr<IRCXPort> lent = link.LendPort();
    ASSERT_NE(lent, nullptr);
    std::uint8_t buf[8];
    std::size_t got = 0;
    EXPECT_EQ(lent->Read(buf, sizeof buf, got, Clock::now() + 50ms), IRCXPort::Io::TimedOut);
    // What the brick says after the download has ended is dropped with it.
    ASSERT_TRUE(MasterWrite(pty, {0xAA, 0xBB}));
    std::this_thread::sleep_for(50ms);
    lent.reset();
    EXPECT_EQ(link.State(), LinkState::Open);
    EXPECT_EQ(target.Count<TowerState>(), 0u);
    link.Close();
}
