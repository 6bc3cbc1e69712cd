// The link on a pty tower: frames, open/close/change rules, boxes, stuck and vanished ports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/UserMessage.h"
#include "link/RCXComm.h"
#include "platform/PortAdvice.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

using zumi_test::ExpectedFrame;
using zumi_test::Pty;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every box shown while it lives.
class BoxRecorder {
public:
    BoxRecorder()
    {
        m_previous =
            SetUserMessageHandler([this](MessageKind, const std::string& text, const std::string& caption) {
                boxes.emplace_back(text, caption);
            });
    }
    ~BoxRecorder() { SetUserMessageHandler(m_previous); }
    std::vector<std::pair<std::string, std::string>> boxes;

private:
    UserMessageHandler m_previous;
};

// Points ZUMI_USB_TOWER somewhere for one test, then back.
class UsbTowerAt {
public:
    explicit UsbTowerAt(const std::string& path)
    {
        const char* old = std::getenv("ZUMI_USB_TOWER");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("ZUMI_USB_TOWER", path.c_str(), 1);
    }
    ~UsbTowerAt()
    {
        if (m_hadOld)
            ::setenv("ZUMI_USB_TOWER", m_old.c_str(), 1);
        else
            ::unsetenv("ZUMI_USB_TOWER");
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

std::string MissingPath()
{
    return zumi_test::MakeTempDir("missing") + "/no-such-port";
}

// The slave's settings, read through the master (a pty master reports its slave's).
termios SlaveSettings(const Pty& pty)
{
    termios t{};
    EXPECT_EQ(::tcgetattr(pty.MasterFd(), &t), 0);
    return t;
}

// True when the link's serial set-up has been applied to the pty.
bool LooksSetUp(const Pty& pty)
{
    const termios t = SlaveSettings(pty);
    return cfgetospeed(&t) == B2400 && cfgetispeed(&t) == B2400 && !(t.c_lflag & (ICANON | ECHO)) &&
           !(t.c_oflag & OPOST);
}

// Reads TIOCGEXCL on a fresh descriptor of `path`: 1 while someone holds it exclusively.
int ExclusiveFlag(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    int excl = -1;
    const int rc = ::ioctl(fd, TIOCGEXCL, &excl);
    ::close(fd);
    return rc == 0 ? excl : -errno;
}

// Current working folder for one test.
class InFolder {
public:
    explicit InFolder(const std::string& dir)
    {
        char buf[4096];
        if (::getcwd(buf, sizeof buf))
            m_old = buf;
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    ~InFolder()
    {
        if (!m_old.empty())
            (void)::chdir(m_old.c_str());
    }

private:
    std::string m_old;
};

} // namespace

TEST(RCXCommTest, FramesArriveByteExact)
{
    for (std::uint8_t m : {1, 9, 255}) {
        SCOPED_TRACE(static_cast<int>(m));
        Pty pty;
        CRCXComm link;
        ASSERT_TRUE(link.Open(pty.SlavePath()));
        link.Send(m);
        EXPECT_EQ(pty.Read(9), ExpectedFrame(m));
        EXPECT_TRUE(pty.ReadAll().empty());
        link.Close();
    }
}

TEST(RCXCommTest, KnownFramesAsWrittenOut)
{
    const std::pair<std::uint8_t, Bytes> cases[] = {
        {1, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x01, 0xFE, 0xF8, 0x07}},
        {9, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x09, 0xF6, 0x00, 0xFF}},
        {255, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0xFF, 0x00, 0xF6, 0x09}},
    };
    Pty pty;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    for (const auto& [m, frame] : cases) {
        link.Send(m);
        EXPECT_EQ(pty.Read(9), frame) << static_cast<int>(m);
    }
    link.Close();
}

TEST(RCXCommTest, FrameSentRightBeforeCloseStillArrives)
{
    // The virtual tower reads the master at its own pace; closing the link
    // must not throw away what it has not read yet.
    Pty pty;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    link.Send(42);
    link.Close();
    EXPECT_EQ(pty.Read(9), ExpectedFrame(42));
}

TEST(RCXCommTest, MessageZeroAndClosedLinkWriteNothing)
{
    Pty pty;
    CRCXComm link;
    link.Send(5); // never opened
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    link.Send(0);
    EXPECT_TRUE(pty.ReadAll().empty());
    link.Send(7); // proves the line works
    EXPECT_EQ(pty.Read(9), ExpectedFrame(7));
    link.Close();
    link.Send(5);
    EXPECT_TRUE(pty.ReadAll().empty());
}

TEST(RCXCommTest, SerialSetUpReachesThePty)
{
    Pty pty;
    ASSERT_FALSE(LooksSetUp(pty)); // a fresh pty is cooked at 38400
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    const termios t = SlaveSettings(pty);
    EXPECT_EQ(cfgetospeed(&t), B2400);
    EXPECT_EQ(cfgetispeed(&t), B2400);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_TRUE(LooksSetUp(pty));
    link.Close();
}

TEST(RCXCommTest, ReopeningTheSamePtyWorks)
{
    // Switching the link off and on, or changing back to the same port,
    // sets up a pty a second and third time.
    Pty pty;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    link.Close();
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    ASSERT_TRUE(link.ChangePort(pty.SlavePath()));
    link.Send(3);
    EXPECT_EQ(pty.Read(9), ExpectedFrame(3));
    link.Close();
}

TEST(RCXCommTest, SecondOpenOfTheSamePtyFails)
{
    Pty pty;
    CRCXComm first, second;
    ASSERT_TRUE(first.Open(pty.SlavePath()));
    EXPECT_FALSE(second.Open(pty.SlavePath()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.LastOpenError(), EBUSY);
    EXPECT_EQ(second.m_strPort, pty.SlavePath());
    first.Send(4); // the first one is undisturbed
    EXPECT_EQ(pty.Read(9), ExpectedFrame(4));
    first.Close();
    EXPECT_TRUE(second.Open(pty.SlavePath())); // free again after Close
    second.Close();
}

TEST(RCXCommTest, ClosedLinkLeavesThePtyNotExclusive)
{
    Pty pty;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    EXPECT_EQ(ExclusiveFlag(pty.SlavePath()), 1);
    link.Close();
    EXPECT_EQ(ExclusiveFlag(pty.SlavePath()), 0);
}

TEST(RCXCommTest, UsbNamesOpenTheTowerNodeWithoutSerialSetUp)
{
    for (const char* name : {"USB1", "USB2", "xUSBy", "COM1USB"}) {
        SCOPED_TRACE(name);
        Pty tower;
        UsbTowerAt env(tower.SlavePath());
        BoxRecorder boxes;
        CRCXComm link;
        ASSERT_TRUE(link.Open(name));
        EXPECT_EQ(link.m_strPort, name);
        EXPECT_FALSE(LooksSetUp(tower)); // still cooked, still 38400
        EXPECT_EQ(ExclusiveFlag(tower.SlavePath()), 1);
        link.Send(9); // no byte of this frame is changed by the cooked output
        EXPECT_EQ(tower.Read(9), ExpectedFrame(9));
        link.Close();
        EXPECT_EQ(ExclusiveFlag(tower.SlavePath()), 0);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

TEST(RCXCommTest, UsbNameWithMissingTowerFailsQuietly)
{
    // The shared test set-up points ZUMI_USB_TOWER at a missing node.
    BoxRecorder boxes;
    CRCXComm link;
    EXPECT_FALSE(link.Open("USB1"));
    EXPECT_EQ(link.LastOpenError(), ENOENT);
    EXPECT_EQ(link.m_strPort, "USB1");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(RCXCommTest, LowerCaseUsbAndUsbPathsAreSerialPorts)
{
    // "usb1" (relative to the working folder) and a path such as a USB serial
    // adapter's /dev/ttyUSB0 are serial ports with the line set-up, not the tower.
    const std::string dir = zumi_test::MakeTempDir("names");
    InFolder here(dir);
    for (const std::string& name : {std::string("usb1"), dir + "/ttyUSB0"}) {
        SCOPED_TRACE(name);
        Pty tower, serial;
        UsbTowerAt env(tower.SlavePath());
        ::unlink(name.c_str());
        ASSERT_EQ(::symlink(serial.SlavePath().c_str(), name.c_str()), 0);
        CRCXComm link;
        ASSERT_TRUE(link.Open(name));
        EXPECT_TRUE(LooksSetUp(serial));
        EXPECT_FALSE(LooksSetUp(tower));
        link.Send(1);
        EXPECT_EQ(serial.Read(9), ExpectedFrame(1));
        EXPECT_TRUE(tower.ReadAll().empty());
        link.Close();
    }
}

TEST(RCXCommTest, OpenOnAnOpenLinkChangesNothing)
{
    Pty a, b;
    CRCXComm link;
    ASSERT_TRUE(link.Open(a.SlavePath()));
    EXPECT_FALSE(link.Open(b.SlavePath()));
    EXPECT_EQ(link.m_strPort, a.SlavePath());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_FALSE(LooksSetUp(b));
    link.Send(2);
    EXPECT_EQ(a.Read(9), ExpectedFrame(2));
    EXPECT_TRUE(b.ReadAll().empty());
    link.Close();
}

TEST(RCXCommTest, FailedOpenKeepsTheNewNameQuietly)
{
    BoxRecorder boxes;
    const std::string missing = MissingPath();
    CRCXComm link;
    EXPECT_FALSE(link.Open(missing));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.m_strPort, missing);
    EXPECT_EQ(link.LastOpenError(), ENOENT);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(RCXCommTest, NameWithANulInsideOpensNothing)
{
    Pty pty;
    CRCXComm link;
    const std::string name = pty.SlavePath() + std::string(1, '\0') + "junk";
    EXPECT_FALSE(link.Open(name));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.m_strPort, name);
    EXPECT_EQ(link.LastOpenError(), ENOENT);
}

TEST(RCXCommTest, NonTtyPathGivesTheSetUpBox)
{
    const std::string file = zumi_test::MakeTempDir("plain") + "/file";
    std::ofstream(file) << "x";
    for (const std::string& path : {file, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        BoxRecorder boxes;
        CRCXComm link;
        EXPECT_FALSE(link.Open(path));
        EXPECT_FALSE(link.IsOpen());
        EXPECT_EQ(link.m_strPort, path);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // The first line as it always was; the second says why, as the other port boxes do.
        EXPECT_EQ(boxes.boxes[0].first, "RCXComms SetCommState()\n" + PortOpenAdvice(ENOTTY, path));
        EXPECT_NE(boxes.boxes[0].first.find(path + " is not a tower or serial device"), std::string::npos)
            << boxes.boxes[0].first;
        EXPECT_EQ(boxes.boxes[0].second, "Error");
        link.Send(5); // closed: nothing written
        // The handle was let go: another link gets the same error again, not "in use".
        CRCXComm again;
        EXPECT_FALSE(again.Open(path));
        EXPECT_NE(again.LastOpenError(), EBUSY);
    }
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
}

TEST(RCXCommTest, ChangePortMovesTheLink)
{
    Pty a, b;
    BoxRecorder boxes;
    CRCXComm link;
    ASSERT_TRUE(link.Open(a.SlavePath()));
    EXPECT_TRUE(link.ChangePort(b.SlavePath()));
    EXPECT_EQ(link.m_strPort, b.SlavePath());
    link.Send(6);
    EXPECT_EQ(b.Read(9), ExpectedFrame(6));
    EXPECT_TRUE(a.ReadAll().empty());
    EXPECT_EQ(ExclusiveFlag(a.SlavePath()), 0); // the old port was closed
    EXPECT_TRUE(boxes.boxes.empty());
    link.Close();
}

TEST(RCXCommTest, ChangePortFailureShowsItsBoxAndLeavesTheLinkClosed)
{
    Pty a;
    BoxRecorder boxes;
    const std::string missing = MissingPath();
    CRCXComm link;
    ASSERT_TRUE(link.Open(a.SlavePath()));
    EXPECT_FALSE(link.ChangePort(missing));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.m_strPort, missing);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The first line as always; the second says why: nothing is at that path.
    EXPECT_EQ(boxes.boxes[0].first, "Unable to open change communications port to " + missing + "\n" +
                                        PortOpenAdvice(ENOENT, missing, PortAdviceContext::ChangedPort));
    EXPECT_EQ(boxes.boxes[0].second, "Error");
    link.Send(5);
    EXPECT_TRUE(a.ReadAll().empty());
    EXPECT_EQ(ExclusiveFlag(a.SlavePath()), 0);
}

TEST(RCXCommTest, CloseOnAClosedLinkDoesNothing)
{
    BoxRecorder boxes;
    CRCXComm link;
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    Pty pty;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    link.Close();
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.m_strPort, pty.SlavePath());
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_TRUE(link.Open(pty.SlavePath())); // and it opens again
    link.Close();
}

TEST(RCXCommTest, StuckPortLosesTheFrameButKeepsTheLink)
{
    Pty pty;
    // Fill the master's buffer through a descriptor of our own, opened
    // before the link claims the port.
    ASSERT_TRUE(pty.OpenFiller());
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    const std::size_t filled = pty.FillUntilFull();
    ASSERT_GT(filled, 1000u);

    link.Send(5); // returns once its deadline has passed
    EXPECT_TRUE(link.IsOpen());

    const Bytes drained = pty.ReadAll(std::chrono::milliseconds(200));
    EXPECT_GE(drained.size(), filled);
    EXPECT_LT(drained.size(), filled + 9); // frame 5 did not get through whole
    link.Send(6);
    EXPECT_EQ(pty.Read(9), ExpectedFrame(6));
    link.Close();
}

TEST(RCXCommTest, VanishedTowerIsSurvived)
{
    auto gone = std::make_unique<Pty>();
    CRCXComm link;
    ASSERT_TRUE(link.Open(gone->SlavePath()));
    gone->CloseMaster();
    link.Send(5); // EIO: the frame and the tower are lost
    link.Send(6);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.State(), LinkState::Lost);
    link.Close();
    EXPECT_EQ(link.State(), LinkState::Closed);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.Open(gone->SlavePath())); // the node is gone
    Pty fresh;
    ASSERT_TRUE(link.Open(fresh.SlavePath()));
    link.Send(7);
    EXPECT_EQ(fresh.Read(9), ExpectedFrame(7));
    link.Close();
}

TEST(RCXCommTest, VanishedTowerThenChangePortWorks)
{
    auto gone = std::make_unique<Pty>();
    CRCXComm link;
    ASSERT_TRUE(link.Open(gone->SlavePath()));
    gone->CloseMaster();
    link.Send(5);
    Pty fresh;
    BoxRecorder boxes;
    EXPECT_TRUE(link.ChangePort(fresh.SlavePath()));
    link.Send(8);
    EXPECT_EQ(fresh.Read(9), ExpectedFrame(8));
    EXPECT_TRUE(boxes.boxes.empty());
    link.Close();
}
