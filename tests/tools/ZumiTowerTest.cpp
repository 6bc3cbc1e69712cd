// The zumi-tower program, started as a user starts it, fed by our own link.
#include <gtest/gtest.h>

#include "TowerChild.h"

#include "link/RCXComm.h"
#include "link/RCXFrame.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using Tower = zumi_test::TowerChild;

// lstat inspects the path itself rather than what it points to, so a dangling link still counts as
// a link; a missing path or any lstat failure gives false.
bool IsLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Records whether the variable was already set, and its old value, before overwriting it, so
    // the destructor can put things back exactly.
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = ::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the earlier value, or removes the variable if there was none; m_name is only a
    // pointer, so the name passed in must outlive the object (a string literal here).
    ~ScopedEnv()
    {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

struct OpenCase {
    const char* name;
    bool asUsbTower; // "USB1" with ZUMI_USB_TOWER at the terminal, else the path
};

std::ostream& operator<<(std::ostream& os, const OpenCase& c)
{
    return os << c.name;
}

class TowerFromLink : public ::testing::TestWithParam<OpenCase> {};

// Both instances send the same messages over a CRCXComm link and expect exactly one "message N"
// line per message, in sending order.
TEST_P(TowerFromLink, FramesFromTheLinkDecodeToTheSentMessages)
{
    Tower tower({});
    const std::string slave = tower.SlavePath();
    ASSERT_FALSE(slave.empty());
    CRCXComm link;
    // Held by pointer so ZUMI_USB_TOWER is set only in the USB case, and stays set until the test
    // ends.
    std::unique_ptr<ScopedEnv> env;
    if (GetParam().asUsbTower) {
        // Opened with no line set-up at all: the tower must keep 0x0A as it is.
        env = std::make_unique<ScopedEnv>("ZUMI_USB_TOWER", slave);
        ASSERT_TRUE(link.Open("USB1")) << std::strerror(link.LastOpenError());
    } else {
        ASSERT_TRUE(link.Open(slave)) << std::strerror(link.LastOpenError());
    }
    // Besides 10, the list holds 13 and values with the high bit set (128, 255), so a terminal
    // that rewrote carriage returns or stripped the eighth bit would change the decoded lines.
    const std::vector<int> messages = {5, 10, 13, 255, 1, 0x55, 128};
    for (int m : messages)
        link.Send(static_cast<std::uint8_t>(m));
    for (int m : messages)
        EXPECT_EQ(tower.ReadLine(), "message " + std::to_string(m));
    link.Close();
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}

// The third argument names each instance after OpenCase::name, giving the suffixes serial_path and
// usb_tower.
INSTANTIATE_TEST_SUITE_P(Ports, TowerFromLink,
                         ::testing::Values(OpenCase{"serial_path", false}, OpenCase{"usb_tower", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tower, CorruptedBytesAreReported)
{
    Tower tower({});
    const std::string slave = tower.SlavePath();
    ASSERT_FALSE(slave.empty());
    // The test writes raw bytes to the slave itself; O_NOCTTY keeps the pty from becoming the test
    // process's controlling terminal.
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::uint8_t good[RCX_FRAME_SIZE];
    EncodeFrame(3, good);
    // Seven bytes the tower must reject as one frame, then a single stray 0x99, then a valid
    // frame. The expected lines show the tower resynchronising: one bad-frame report, one skipped
    // byte, then a clean decode of message 3.
    std::vector<std::uint8_t> bytes = {0x55, 0xff, 0x00, 0xf7, 0x08, 0x05, 0xfb, 0x99};
    bytes.insert(bytes.end(), good, good + RCX_FRAME_SIZE);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(tower.ReadLine(), "bad frame: 55 ff 00 f7 08 05 fb");
    EXPECT_EQ(tower.ReadLine(), "skipped 1 byte: 99");
    EXPECT_EQ(tower.ReadLine(), "message 3");
    ::close(fd);
}

// The tower echoes what arrives, as the serial tower does, but ZUMI never
// reads the port: once the terminal's buffer is full the echo is dropped and
// the tower goes on decoding.
TEST(Tower, AHostThatNeverReadsDoesNotStallTheEcho)
{
    Tower tower({});
    const std::string slave = tower.SlavePath();
    ASSERT_FALSE(slave.empty());
    // Not blocking: a tower that stalls must fail the test, not hang it.
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // 6000 frames, 54 KB: well past what an unread terminal holds.
    constexpr int FRAMES = 6000;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < FRAMES; ++i) {
        std::uint8_t frame[RCX_FRAME_SIZE];
        // Values cycle through 1 to 200 (i % 200 gives 0 to 199, plus 1), so no frame carries 0.
        EncodeFrame(static_cast<std::uint8_t>(1 + i % 200), frame);
        bytes.insert(bytes.end(), frame, frame + RCX_FRAME_SIZE);
    }
    std::size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Writes in chunks of at most 900 bytes, stopping after 10 seconds. poll waits up to 100 ms
    // for room, partial writes advance done, and a failed write (EAGAIN when full) is simply
    // retried.
    while (done < bytes.size() && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(900, bytes.size() - done));
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(done, bytes.size()) << "the tower stopped reading";
    int messages = 0;
    // Counts lines that start with "message " until a ReadLine with a 2-second wait returns an
    // empty line, or FRAMES is reached; rfind(prefix, 0) == 0 is a prefix test.
    for (std::string line = tower.ReadLine(2000ms); !line.empty() && messages < FRAMES;
         line = tower.ReadLine(2000ms))
        messages += line.rfind("message ", 0) == 0;
    EXPECT_EQ(messages, FRAMES);
    ::close(fd);
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}

TEST(Tower, TheTerminalSurvivesTheProgramClosingAndReopeningIt)
{
    // A fresh temporary directory, so the link path cannot clash with another run.
    const std::string path = zumi_test::MakeTempDir("tower") + "/rcx-tower";
    Tower tower({"--link", path});
    ASSERT_FALSE(tower.SlavePath().empty());
    ASSERT_TRUE(IsLink(path));
    CRCXComm link;
    // Each round opens the link anew, sends one message, then closes it, so the tower's terminal
    // must stay usable across three separate open/close cycles.
    for (int m : {7, 8, 9}) {
        ASSERT_TRUE(link.Open(path)) << "round " << m << ": " << std::strerror(link.LastOpenError());
        link.Send(static_cast<std::uint8_t>(m));
        // Read before closing: closing purges the queues, and on a pty that
        // drops what the tower has not read yet (a UART would have sent it).
        EXPECT_EQ(tower.ReadLine(), "message " + std::to_string(m));
        link.Close();
    }
}

class TowerStop : public ::testing::TestWithParam<int> {};

TEST_P(TowerStop, RemovesItsLinkAndExitsCleanly)
{
    const std::string path = zumi_test::MakeTempDir("tower") + "/rcx-tower";
    Tower tower({"--link", path});
    const std::string slave = tower.SlavePath();
    ASSERT_FALSE(slave.empty());
    // readlink does not add a terminating NUL; the zeroed buffer and the size minus one keep one
    // in place.
    char target[256] = {};
    ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), slave);
    // Each signal (SIGTERM, SIGINT, SIGHUP) must give exit status 0 and leave no link behind.
    EXPECT_EQ(tower.Stop(GetParam()), 0);
    EXPECT_FALSE(IsLink(path));
}

// Names each instance after its signal; any other value falls back to "signal" followed by its
// number.
std::string SignalName(const ::testing::TestParamInfo<int>& info)
{
    switch (info.param) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal" + std::to_string(info.param);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TowerStop, ::testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

TEST(Tower, ReplacesAStaleLinkButNeverAFile)
{
    const std::string dir = zumi_test::MakeTempDir("tower");
    const std::string stale = dir + "/stale";
    // A dangling symlink; the tower is expected to point it at its own slave instead of refusing.
    ASSERT_EQ(::symlink("/dev/pts/nonexistent", stale.c_str()), 0);
    {
        Tower tower({"--link", stale});
        const std::string slave = tower.SlavePath();
        ASSERT_FALSE(slave.empty());
        char target[256] = {};
        ASSERT_GT(::readlink(stale.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), slave);
        EXPECT_EQ(tower.Stop(SIGTERM), 0);
    }
    const std::string file = dir + "/notes.txt";
    std::ofstream(file) << "keep me\n";
    // A regular file sits where the link would go: the tower must exit with a non-zero status and
    // leave the file's content as it was.
    Tower tower({"--link", file});
    EXPECT_NE(tower.Wait(), 0);
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

// The link's target, "" when it is not a symbolic link.
std::string LinkTarget(const std::string& link)
{
    char target[256] = {};
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // Uses exactly n bytes; a readlink error or an empty result gives "".
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

TEST(Tower, ASecondTowerLeavesARunningOnesLinkAloneUnlessForced)
{
    const std::string link = zumi_test::MakeTempDir("tower") + "/rcx";
    Tower first({"--link", link});
    const std::string firstSlave = first.SlavePath();
    ASSERT_FALSE(firstSlave.empty());

    // Its complaint goes to standard error: the shell puts it where the test reads.
    Tower second({"/bin/sh", "-c", std::string("exec \"$0\" --link \"$1\" 2>&1"), ZUMI_TOWER_BIN, link},
                 false);
    const std::string said = second.ReadLine();
    EXPECT_NE(said.find(firstSlave), std::string::npos) << said;
    EXPECT_NE(said.find("--force"), std::string::npos) << said;
    // The refused tower exits with status 1, and the link still names the first tower's slave.
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(LinkTarget(link), firstSlave);

    // With --force, the link is taken over even though the first tower is still running. The first
    // tower is stopped last and must still exit with status 0.
    Tower forced({"--link", link, "--force"});
    const std::string forcedSlave = forced.SlavePath();
    ASSERT_FALSE(forcedSlave.empty());
    EXPECT_EQ(LinkTarget(link), forcedSlave);
    EXPECT_EQ(forced.Stop(SIGTERM), 0);
    EXPECT_EQ(first.Stop(SIGTERM), 0);
}

TEST(Tower, JsonLines)
{
    Tower tower({"--json"});
    const std::string first = tower.ReadLine();
    const std::string prefix = R"({"type":"listening","path":")";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    // The slave path is the text between the prefix and the next double quote, so a path
    // containing a quote would be cut short.
    const std::string slave = first.substr(prefix.size(), first.find('"', prefix.size()) - prefix.size());
    CRCXComm link;
    ASSERT_TRUE(link.Open(slave)) << std::strerror(link.LastOpenError());
    link.Send(42);
    const std::string line = tower.ReadLine();
    // Only the message field is checked; the value after "t" is accepted as long as the line ends
    // with a closing brace.
    EXPECT_EQ(line.rfind(R"({"type":"message","message":42,"t":)", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}');
    link.Close();
}

TEST(Tower, HelpAndWrongOptions)
{
    {
        Tower tower({"--help"});
        EXPECT_EQ(tower.ReadLine().rfind("Usage: zumi-tower", 0), 0u);
        EXPECT_EQ(tower.Wait(), 0);
    }
    // Both an unknown option and --link without its argument must print nothing to stdout and exit
    // with status 2.
    for (const char* bad : {"--bogus", "--link"}) {
        Tower tower({bad});
        EXPECT_EQ(tower.ReadLine(), "") << bad; // nothing on stdout, no terminal offered
        EXPECT_EQ(tower.Wait(), 2) << bad;
    }
}

} // namespace
