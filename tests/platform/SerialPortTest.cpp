// test-labels: threads
// The serial port: the tower's line settings, the exclusive open and the
// bounded write, on ptys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

// A termios with every byte set to one value, so that MakeTowerTermios is tried from all flags
// clear and from all flags set.
termios Filled(unsigned char byte)
{
    termios t;
    std::memset(&t, byte, sizeof t);
    return t;
}

// The settings a newly opened pty reports, the cooked start of a real port; the Pty closes on
// return, and only the copy is kept.
termios FreshPtySettings()
{
    Pty pty;
    termios t{};
    EXPECT_EQ(::tcgetattr(pty.MasterFd(), &t), 0);
    return t;
}

// Nine bytes sent as a frame and compared byte for byte; their meaning plays no part in these
// tests.
const std::uint8_t FRAME[9] = {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x05, 0xFA, 0xFC, 0x03};

} // namespace

// Whatever the starting flags, the result is 2400 baud both ways, eight data bits, odd parity and
// one stop bit. It has no hardware flow control, turns the receiver on, ignores the modem lines,
// and does no input, output or local processing.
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
        // INPCK alone is copied from the starting settings: it is set when starting from 0xFF or
        // from the parity-checking pty, and clear when starting from 0x00.
        EXPECT_EQ(t.c_iflag & INPCK, c.current.c_iflag & INPCK);  // parity checking as reported
        EXPECT_EQ(t.c_oflag, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        // VMIN and VTIME of zero make a read return at once with whatever has arrived, so any
        // waiting is left to the deadlines of Read and Write.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

// While one port holds the slave, a second Open fails with EBUSY and leaves that port closed;
// after Close, the second Open succeeds.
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

// Each failed Open leaves the errno of its failure in LastError: ENOENT for a missing path and
// EACCES for a mode-0 file.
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

// A plain file opens, but the line settings need a terminal, so SetupTowerLine fails with ENOTTY.
TEST(SerialPortTest, NonTtyRefusesTheLineSettings)
{
    const std::string file = zumi_test::MakeTempDir("serial") + "/plain";
    std::ofstream(file) << "x";
    CSerialPort port;
    ASSERT_TRUE(port.Open(file));
    EXPECT_FALSE(port.SetupTowerLine());
    EXPECT_EQ(port.LastError(), ENOTTY);
}

// Three ports in turn open and set up the same pty; each round reads the result back through the
// master, checking 2400 baud output and no canonical mode or echo.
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

// Write reports Done, Gone or Failed, and LastError keeps the errno behind Gone and Failed.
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
    // EIO from the closed master gives Gone, however far off the deadline is.
    EXPECT_EQ(port.Write(FRAME, sizeof FRAME, Clock::now() + std::chrono::hours(1)),
              CSerialPort::WriteResult::Gone);
    EXPECT_EQ(port.LastError(), EIO);
    port.Close();
    // A closed port still answers Write, with Failed and EBADF rather than Gone.
    EXPECT_EQ(port.Write(FRAME, sizeof FRAME, Clock::now()), CSerialPort::WriteResult::Failed);
    EXPECT_EQ(port.LastError(), EBADF);
}

// Only errors meaning the device vanished count as gone; EAGAIN, EINTR, the other errors and 0 do
// not.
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

// The filler fills the pty's buffer with over 1000 bytes, so the frame has no room, and Write
// gives TimedOut once its 50 ms deadline passes.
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

    // Starts as Failed so that a writer that never finishes fails the check; it is read only after
    // join, which orders the thread's write before the read.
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

// For a non-root user the exclusive flag blocks a second open with EBUSY until Close. Under root
// that open succeeds, and TIOCGEXCL on it reads 1 while the port is open and 0 after Close.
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
    // Starts at -1 so that an ioctl leaving it unwritten fails both checks.
    int excl = -1;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1);
    port.Close();
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0);
    ::close(other);
}

namespace {

// A port on `pty` set up as the tower, raw, so that what the master writes
// arrives unchanged.
void OpenTower(CSerialPort& port, const Pty& pty)
{
    // ASSERT inside a void helper returns only from the helper, so a failed open here does not
    // stop the calling test by itself.
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.SetupTowerLine());
}

void WriteMaster(const Pty& pty, const std::vector<std::uint8_t>& bytes)
{
    // The whole vector must go to the master in one write call.
    ASSERT_EQ(::write(pty.MasterFd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads until `count` bytes have come or a read says otherwise.
std::vector<std::uint8_t> ReadUpTo(CSerialPort& port, std::size_t count, std::chrono::milliseconds limit)
{
    std::vector<std::uint8_t> out;
    const auto deadline = Clock::now() + limit;
    std::uint8_t buf[64];
    // Each Read asks for at most the bytes still wanted, 64 at a time, all under one shared
    // deadline. The first TimedOut or Failed ends the loop, so fewer than count bytes may come
    // back.
    while (out.size() < count) {
        std::size_t got = 0;
        if (port.Read(buf, std::min(sizeof buf, count - out.size()), got, deadline) !=
            CSerialPort::ReadResult::Data)
            break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

} // namespace

TEST(SerialPortTest, ReadTakesWhatHasArrivedEvenPastTheDeadline)
{
    Pty pty;
    CSerialPort port;
    OpenTower(port, pty);
    const std::vector<std::uint8_t> reply = {0x55, 0xFF, 0x00, 0xEF, 0x10, 0xEF, 0x10};
    WriteMaster(pty, reply);
    // The bytes travel to the slave in the background: wait for them with a
    // long deadline first, then check that a past deadline still takes a byte.
    std::uint8_t first = 0;
    std::size_t got = 0;
    // Five seconds leaves time for the bytes to arrive; the next read, with a deadline already
    // past, must still return the six that remain.
    ASSERT_EQ(port.Read(&first, 1, got, Clock::now() + std::chrono::seconds(5)),
              CSerialPort::ReadResult::Data);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(first, 0x55);
    std::uint8_t rest[16];
    ASSERT_EQ(port.Read(rest, sizeof rest, got, Clock::now() - std::chrono::seconds(1)),
              CSerialPort::ReadResult::Data);
    EXPECT_EQ(std::vector<std::uint8_t>(rest, rest + got),
              std::vector<std::uint8_t>(reply.begin() + 1, reply.end()));
    // Nothing more: a past deadline returns at once.
    const auto start = Clock::now();
    // With nothing waiting, a past deadline gives TimedOut and 0 bytes well within 500 ms.
    EXPECT_EQ(port.Read(rest, sizeof rest, got, start - std::chrono::seconds(1)),
              CSerialPort::ReadResult::TimedOut);
    EXPECT_EQ(got, 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST(SerialPortTest, ReadWaitsUntilTheDeadlineAndNoLonger)
{
    Pty pty;
    CSerialPort port;
    OpenTower(port, pty);
    std::uint8_t buf[8];
    // got starts at 99 so that the check below shows TimedOut resets it to 0.
    std::size_t got = 99;
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf, got, start + std::chrono::milliseconds(150)),
              CSerialPort::ReadResult::TimedOut);
    const auto took = Clock::now() - start;
    EXPECT_EQ(got, 0u);
    // The read waits at least the full 150 ms, and not much longer.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(SerialPortTest, ReadWakesWhenBytesArrive)
{
    Pty pty;
    CSerialPort port;
    OpenTower(port, pty);
    // Writes ten bytes after 100 ms, while ReadUpTo is already waiting.
    std::thread brick([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteMaster(pty, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    });
    const auto start = Clock::now();
    const auto got = ReadUpTo(port, 10, std::chrono::seconds(20));
    brick.join();
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // A buffer smaller than what came: the rest stays for the next read.
    std::uint8_t two[2];
    std::size_t count = 0;
    WriteMaster(pty, {11, 12, 13});
    ASSERT_EQ(port.Read(two, sizeof two, count, Clock::now() + std::chrono::seconds(5)),
              CSerialPort::ReadResult::Data);
    // At most two bytes fit, and the first must be 11, the oldest byte written.
    EXPECT_LE(count, 2u);
    EXPECT_EQ(two[0], 11);
}

TEST(SerialPortTest, ReadFailsAtOnceWhenTheTowerGoes)
{
    Pty pty;
    CSerialPort port;
    OpenTower(port, pty);
    std::uint8_t buf[8];
    std::size_t got = 0;
    pty.CloseMaster();
    const auto start = Clock::now();
    // With the master closed, Read gives Failed with EIO at once, far inside the hour-long
    // deadline.
    EXPECT_EQ(port.Read(buf, sizeof buf, got, start + std::chrono::hours(1)),
              CSerialPort::ReadResult::Failed);
    EXPECT_EQ(port.LastError(), EIO);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    port.Close();
    // After Close, Read fails and reports 0 bytes.
    EXPECT_EQ(port.Read(buf, sizeof buf, got, Clock::now()), CSerialPort::ReadResult::Failed);
    EXPECT_EQ(got, 0u);
}

TEST(SerialPortTest, DiscardInputDropsWhatWaitsAndKeepsWhatComesAfter)
{
    Pty pty;
    CSerialPort port;
    OpenTower(port, pty);
    // The bytes reach the slave in the background: give them longer on each
    // round. A discard that drops nothing fails every round.
    bool dropped = false;
    // Rounds wait 50, 100, 150, 200 and then 250 ms before DiscardInput; a round succeeds when the
    // next 100 ms read gets nothing.
    for (int round = 1; round <= 5 && !dropped; ++round) {
        WriteMaster(pty, {0x55, 0xFF, 0x00, 0x45, 0xBA});
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
        port.DiscardInput();
        std::uint8_t buf[8];
        std::size_t got = 0;
        dropped = port.Read(buf, sizeof buf, got, Clock::now() + std::chrono::milliseconds(100)) ==
                  CSerialPort::ReadResult::TimedOut;
        if (!dropped)
            (void)ReadUpTo(port, 64, std::chrono::milliseconds(300)); // late: start over
    }
    EXPECT_TRUE(dropped);
    // After a discard, bytes written later still arrive.
    WriteMaster(pty, {0x42});
    EXPECT_EQ(ReadUpTo(port, 1, std::chrono::seconds(5)), (std::vector<std::uint8_t>{0x42}));
}
