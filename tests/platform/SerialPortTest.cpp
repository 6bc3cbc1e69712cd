// test-labels: threads
// The serial port: the tower's line settings, the exclusive open and the
// bounded write, on ptys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialPort.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

using zumi_test::Pty;

namespace {

using Clock = std::chrono::steady_clock;

termios Filled(unsigned char byte)
{
    termios t;
    std::memset(&t, byte, sizeof t);
    return t;
}

termios FreshPtySettings()
{
    Pty pty;
    termios t{};
    EXPECT_EQ(::tcgetattr(pty.MasterFd(), &t), 0);
    return t;
}

const std::uint8_t FRAME[9] = {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x05, 0xFA, 0xFC, 0x03};

} // namespace

TEST(SerialPortTest, TowerSettingsFromAnyStartingPoint)
{
    termios cooked = FreshPtySettings();
    termios withParityCheck = cooked;
    withParityCheck.c_iflag |= INPCK;
    struct Case {
        const char* name;
        termios current;
    };
    const Case cases[] = {
        {"all bits clear", Filled(0x00)},
        {"all bits set", Filled(0xFF)},
        {"a cooked pty", cooked},
        {"a cooked pty checking parity", withParityCheck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const termios t = MakeTowerTermios(c.current);
        EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2400));
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
        EXPECT_EQ(t.c_cflag & CIBAUD, 0u); // no separate input speed
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB | PARODD));
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & ~static_cast<tcflag_t>(INPCK), 0u); // IXON, IXOFF, IXANY, ICRNL... off
        EXPECT_EQ(t.c_iflag & INPCK, c.current.c_iflag & INPCK);  // parity checking as reported
        EXPECT_EQ(t.c_oflag, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST(SerialPortTest, OpenIsExclusiveAndCloseLetsGo)
{
    Pty pty;
    CSerialPort first, second;
    ASSERT_TRUE(first.Open(pty.SlavePath()));
    EXPECT_FALSE(second.Open(pty.SlavePath()));
    EXPECT_EQ(second.LastError(), EBUSY);
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(second.Open(pty.SlavePath()));
}

TEST(SerialPortTest, OpenFailuresKeepTheirErrno)
{
    const std::string dir = zumi_test::MakeTempDir("serial");
    const std::string locked = dir + "/locked";
    std::ofstream(locked) << "x";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    CSerialPort port;
    EXPECT_FALSE(port.Open(dir + "/missing"));
    EXPECT_EQ(port.LastError(), ENOENT);
    if (::geteuid() != 0) { // root reads anything
        EXPECT_FALSE(port.Open(locked));
        EXPECT_EQ(port.LastError(), EACCES);
    }
}

TEST(SerialPortTest, NonTtyRefusesTheLineSettings)
{
    const std::string file = zumi_test::MakeTempDir("serial") + "/plain";
    std::ofstream(file) << "x";
    CSerialPort port;
    ASSERT_TRUE(port.Open(file));
    EXPECT_FALSE(port.SetupTowerLine());
    EXPECT_EQ(port.LastError(), ENOTTY);
}

TEST(SerialPortTest, SettingUpTheSamePtyAgainWorks)
{
    Pty pty;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CSerialPort port;
        ASSERT_TRUE(port.Open(pty.SlavePath()));
        EXPECT_TRUE(port.SetupTowerLine()) << std::strerror(port.LastError());
        termios t{};
        ASSERT_EQ(::tcgetattr(pty.MasterFd(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    }
}

TEST(SerialPortTest, WriteResults)
{
    Pty pty;
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.SetupTowerLine());
    // A port with room takes the frame even when the deadline has passed.
    EXPECT_EQ(port.Write(FRAME, sizeof FRAME, Clock::now() - std::chrono::seconds(1)),
              CSerialPort::WriteResult::Done);
    EXPECT_EQ(pty.Read(9), std::vector<std::uint8_t>(FRAME, FRAME + 9));
    // The master gone: the device is gone, and the write does not wait.
    pty.CloseMaster();
    EXPECT_EQ(port.Write(FRAME, sizeof FRAME, Clock::now() + std::chrono::hours(1)),
              CSerialPort::WriteResult::Gone);
    EXPECT_EQ(port.LastError(), EIO);
    port.Close();
    EXPECT_EQ(port.Write(FRAME, sizeof FRAME, Clock::now()), CSerialPort::WriteResult::Failed);
    EXPECT_EQ(port.LastError(), EBADF);
}

TEST(SerialPortTest, OnlyAVanishedDeviceCountsAsGone)
{
    const struct {
        int err;
        bool gone;
    } cases[] = {
        {EIO, true},    {ENXIO, true},  {ENODEV, true},  {ESHUTDOWN, true}, {EAGAIN, false},
        {EINTR, false}, {EBADF, false}, {ENOSPC, false}, {EINVAL, false},   {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDeviceGoneError(c.err), c.gone) << c.err;
}

TEST(SerialPortTest, FullPortTimesOut)
{
    Pty pty;
    ASSERT_TRUE(pty.OpenFiller());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.SetupTowerLine());
    ASSERT_GT(pty.FillUntilFull(), 1000u);
    EXPECT_EQ(port.Write(FRAME, sizeof FRAME, Clock::now() + std::chrono::milliseconds(50)),
              CSerialPort::WriteResult::TimedOut);
}

TEST(SerialPortTest, WriteWaitsForRoomAndFinishesTheFrame)
{
    Pty pty;
    ASSERT_TRUE(pty.OpenFiller());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.SetupTowerLine());
    const std::size_t filled = pty.FillUntilFull();

    CSerialPort::WriteResult result = CSerialPort::WriteResult::Failed;
    std::thread writer(
        [&] { result = port.Write(FRAME, sizeof FRAME, Clock::now() + std::chrono::seconds(30)); });
    // Reading makes room; the writer then finishes its frame.
    const auto got = pty.Read(filled + sizeof FRAME, std::chrono::seconds(30));
    writer.join();
    EXPECT_EQ(result, CSerialPort::WriteResult::Done);
    ASSERT_EQ(got.size(), filled + sizeof FRAME);
    EXPECT_EQ(std::vector<std::uint8_t>(got.end() - 9, got.end()),
              std::vector<std::uint8_t>(FRAME, FRAME + 9));
}

TEST(SerialPortTest, CloseClearsTheExclusiveFlag)
{
    Pty pty;
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) {
        EXPECT_EQ(errno, EBUSY); // not root: TIOCEXCL keeps us out, as it should
        port.Close();
        const int again = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(again, 0);
        if (again >= 0)
            ::close(again);
        return;
    }
    int excl = -1;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1);
    port.Close();
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0);
    ::close(other);
}
