// The tower port of a download on a pty: the names lead where the link's
// do, the serial form echoes and the USB form does not, bytes go both ways,
// and a port that will not open says why.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "link/RCXPort.h"
#include "platform/PortName.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

using zumi_test::Pty;
using Clock = std::chrono::steady_clock;

namespace {

// Points the USB tower's name at `path` for one test.
class ScopedUsbTower {
public:
    explicit ScopedUsbTower(const std::string& path)
        : m_old(std::getenv(USB_TOWER_ENV) ? std::getenv(USB_TOWER_ENV) : "")
    {
        ::setenv(USB_TOWER_ENV, path.c_str(), 1);
    }
    ~ScopedUsbTower() { ::setenv(USB_TOWER_ENV, m_old.c_str(), 1); }

private:
    std::string m_old;
};

} // namespace

TEST(RCXPortTest, SerialAndUsbFormsOpenAndCarryBytesBothWays)
{
    Pty pty;
    ScopedUsbTower usb(pty.SlavePath());
    for (const std::string& name : {pty.SlavePath(), std::string("USB1")}) {
        SCOPED_TRACE(name);
        std::string error = "stale";
        std::unique_ptr<IRCXPort> port = OpenTowerPort(name, error);
        ASSERT_NE(port, nullptr) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(port->Echoes(), name != "USB1");
        const std::vector<std::uint8_t> ping = {0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF};
        ASSERT_EQ(port->Write(ping.data(), ping.size(), Clock::now() + std::chrono::seconds(1)),
                  IRCXPort::Io::Done);
        EXPECT_EQ(pty.Read(ping.size()), ping);
        if (name != "USB1") {
            // The serial form sets the line up: raw, 2400 baud.
            termios t{};
            ASSERT_EQ(::tcgetattr(pty.MasterFd(), &t), 0);
            EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
        }
        const std::vector<std::uint8_t> reply = {0x55, 0xFF, 0x00, 0xEF, 0x10, 0xEF, 0x10};
        ASSERT_EQ(::write(pty.MasterFd(), reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
        std::vector<std::uint8_t> got;
        std::uint8_t buf[16];
        while (got.size() < reply.size()) {
            std::size_t n = 0;
            if (port->Read(buf, sizeof buf, n, Clock::now() + std::chrono::seconds(5)) != IRCXPort::Io::Done)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        EXPECT_EQ(got, reply);
    }
}

TEST(RCXPortTest, APortThatWillNotOpenSaysWhyInTheBox)
{
    const std::string missing = zumi_test::MakeTempDir("port") + "/ttyGone";
    std::string error;
    EXPECT_EQ(OpenTowerPort(missing, error), nullptr);
    EXPECT_EQ(error.rfind("Unable to open communication port " + missing + "\n", 0), 0u) << error;
    EXPECT_GT(error.size(), ("Unable to open communication port " + missing + "\n").size());

    // Held by someone else (the link, another program).
    Pty pty;
    std::unique_ptr<IRCXPort> first = OpenTowerPort(pty.SlavePath(), error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenTowerPort(pty.SlavePath(), error), nullptr);
    EXPECT_NE(error.find("another program"), std::string::npos) << error;
}

TEST(RCXPortTest, AGoneTowerFailsReadsAndWrites)
{
    Pty pty;
    std::string error;
    std::unique_ptr<IRCXPort> port = OpenTowerPort(pty.SlavePath(), error);
    ASSERT_NE(port, nullptr);
    pty.CloseMaster();
    std::uint8_t buf[4] = {1, 2, 3, 4};
    std::size_t n = 0;
    EXPECT_EQ(port->Read(buf, sizeof buf, n, Clock::now() + std::chrono::seconds(5)), IRCXPort::Io::Failed);
    EXPECT_EQ(port->Write(buf, sizeof buf, Clock::now() + std::chrono::seconds(5)), IRCXPort::Io::Failed);
    EXPECT_NE(port->LastError(), 0);
}
