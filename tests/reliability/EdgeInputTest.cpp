// Bad input at the edges: port names that no port has (a newline inside, far
// longer than any path, a folder), and configuration files of 100 MB, which
// load reading no more than the format's limits need.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/RCXComm.h"
#include "model/DevInfo.h"
#include "platform/PortAdvice.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

namespace {

using zumi_test::MessageCapture;
using zumi_test::Pty;

// ---------------------------------------------------------------- port names

struct BadName {
    const char* what;
    std::string name;
};

std::vector<BadName> BadNames(const Pty& live)
{
    const std::string folder = zumi_test::MakeTempDir("folder-port");
    return {
        {"a live port's path with a newline after it", live.SlavePath() + "\n"},
        {"a newline between two names", "COM1\nCOM2"},
        {"only a newline", "\n"},
        {"a newline inside the USB tower's name", "US\nB1"},
        {"empty", ""},
        {"a name longer than any path", std::string(PATH_MAX + 100, 'A')},
        {"a path longer than any path", "/dev/" + std::string(PATH_MAX + 100, 'p')},
        {"a path with a component longer than NAME_MAX", "/tmp/" + std::string(NAME_MAX + 1, 'c')},
        {"a path to a folder", folder},
        {"the root folder", "/"},
        {"the working folder", "."},
    };
}

// Open of such a name fails quietly (the caller shows its own box), keeps the
// name for the next try, leaves the link closed and usable.
TEST(EdgeInputTest, BadPortNamesFailToOpenWithoutABox)
{
    Pty live;
    for (const BadName& bad : BadNames(live)) {
        SCOPED_TRACE(bad.what);
        MessageCapture boxes;
        CRCXComm link;
        EXPECT_FALSE(link.Open(bad.name));
        EXPECT_FALSE(link.IsOpen());
        EXPECT_NE(link.LastOpenError(), 0);
        EXPECT_EQ(link.m_strPort, bad.name);
        EXPECT_TRUE(boxes.Boxes().empty());
        link.Send(5); // a closed link sends nothing and does not fail
        EXPECT_TRUE(live.ReadAll(std::chrono::milliseconds(0)).empty());
        ASSERT_TRUE(link.Open(live.SlavePath()));
        link.Close();
    }
}

// ChangePort to such a name closes the old port, shows its one box naming
// the port as the user gave it, and leaves the link closed and usable.
TEST(EdgeInputTest, BadPortNamesInChangePortGiveOneBox)
{
    Pty live;
    for (const BadName& bad : BadNames(live)) {
        SCOPED_TRACE(bad.what);
        CRCXComm link;
        ASSERT_TRUE(link.Open(live.SlavePath()));
        MessageCapture boxes;
        EXPECT_FALSE(link.ChangePort(bad.name));
        EXPECT_FALSE(link.IsOpen());
        const std::vector<MessageCapture::Box> want = {
            {"Unable to open change communications port to " + bad.name + "\n" +
                 PortOpenAdvice(link.LastOpenError(), bad.name, PortAdviceContext::ChangedPort),
             "Error"}};
        EXPECT_EQ(boxes.Boxes(), want);
        EXPECT_TRUE(link.ChangePort(live.SlavePath()));
        link.Send(9);
        EXPECT_EQ(live.Read(9), zumi_test::ExpectedFrame(9));
        link.Close();
    }
}

// ---------------------------------------------------------------- 100 MB files

constexpr off_t HUGE_FILE_SIZE = 100LL * 1024 * 1024;

// Bytes this thread has read through read(2) and friends so far.
std::uint64_t ThreadBytesRead()
{
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/thread-self/io";
    return 0;
}

// A file of HUGE_FILE_SIZE bytes: `head`, then zero bytes (a hole: it takes no
// room on the disk).
std::string HugeFile(const std::string& name, const std::string& head)
{
    const std::string path = zumi_test::MakeTempDir("huge") + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(::ftruncate(fd, HUGE_FILE_SIZE), 0);
    ::close(fd);
    return path;
}

// "ZUMI" and 57 lines for Buttons 1..20 in turn (their slots do not overlap),
// line L giving make L + 1 and break 100 + L; a later line for a button wins.
std::string FullPadHead(std::uint8_t expected[PAD_MSG_SLOTS])
{
    std::string head = "ZUMI\r\n";
    for (int line = 0; line < 57; ++line) {
        const int n = line % 20 + 1;
        head +=
            std::to_string(n) + "," + std::to_string(line + 1) + "," + std::to_string(100 + line) + "\r\n";
        expected[n + 3] = static_cast<std::uint8_t>(line + 1);
        expected[n + 3 + PAD_BREAK_OFFSET] = static_cast<std::uint8_t>(100 + line);
    }
    return head;
}

struct HugeCase {
    const char* what;
    int type;
    std::string head;
    int result;
};

// Where the format's limits end the read (57 lines after the first, the first
// line once it cannot match, 240 body bytes), the load stops: of the 100 MB it
// reads the head and at most one buffer more, and the tables come out right.
TEST(EdgeInputTest, HugeFilesAreReadOnlyAsFarAsTheFormatGoes)
{
    std::uint8_t expectedPad[PAD_MSG_SLOTS] = {};
    const HugeCase cases[] = {
        {"gamepad file: 57 lines, then 100 MB", DEVTYPE_PAD, FullPadHead(expectedPad), 1},
        {"gamepad file: 100 MB without a first line", DEVTYPE_PAD, "", -2},
        {"gamepad file: a first line of 100 MB", DEVTYPE_PAD, "ZUMI", -2},
        {"keyboard file: header, then 100 MB", DEVTYPE_KEYBOARD, "ZUMI-KB\r\n", 1},
        {"keyboard file: 100 MB without a first line", DEVTYPE_KEYBOARD, "", -2},
        {"keyboard file: a first line of 100 MB", DEVTYPE_KEYBOARD, "ZUMI-KB", -2},
    };
    constexpr std::uint64_t SLACK = 64 * 1024; // one read buffer and then some
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = HugeFile("huge.cfg", c.head);
        CDevInfo record;
        record.m_nType = c.type;
        for (int i = 0; i < KEY_MSG_SLOTS; ++i)
            record.m_keyMsg[i] = 77;
        for (int i = 0; i < PAD_MSG_SLOTS; ++i)
            record.m_padMsg[i] = 66;

        const std::uint64_t before = ThreadBytesRead();
        EXPECT_EQ(record.LoadConfig(path), c.result);
        const std::uint64_t read = ThreadBytesRead() - before;
        EXPECT_LE(read, c.head.size() + KEY_MSG_SLOTS + SLACK);
        std::printf("[ figure ] %s: %llu bytes read of %lld\n", c.what, static_cast<unsigned long long>(read),
                    static_cast<long long>(HUGE_FILE_SIZE));

        if (c.result != 1) {
            for (int i = 0; i < PAD_MSG_SLOTS; ++i)
                EXPECT_EQ(record.m_padMsg[i], 66) << "slot " << i; // a failed load changes nothing
        } else if (c.type == DEVTYPE_PAD) {
            for (int i = 0; i < PAD_MSG_SLOTS; ++i)
                EXPECT_EQ(record.m_padMsg[i], expectedPad[i]) << "slot " << i;
        } else {
            for (int i = 0; i < KEY_MSG_SLOTS; ++i)
                EXPECT_EQ(record.m_keyMsg[i], 0) << "slot " << i; // the hole's zero bytes
        }
        ::unlink(path.c_str());
    }
}

// A gamepad line has no length limit, so a second line of 100 MB is read to
// its end; it streams through a fixed buffer, never held in memory whole.
TEST(EdgeInputTest, HugeLineStreamsInBoundedMemory)
{
    const std::string path = HugeFile("long-line.cfg", "ZUMI\r\n7,5,6");
    CDevInfo record;
    record.m_nType = DEVTYPE_PAD;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakBeforeKb = usage.ru_maxrss;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(record.LoadConfig(path), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    ::getrusage(RUSAGE_SELF, &usage);
    // Holding the line would add at least its 100 MB to the peak.
    EXPECT_LT(usage.ru_maxrss - peakBeforeKb, 32 * 1024)
        << "peak grew by " << usage.ru_maxrss - peakBeforeKb << " KB";
    // The break field is "6" followed by zero bytes: the number ends at the 6.
    EXPECT_EQ(record.m_padMsg[10], 5);
    EXPECT_EQ(record.m_padMsg[10 + PAD_BREAK_OFFSET], 6);
    std::printf("[ figure ] 100 MB line: loaded in %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    ::unlink(path.c_str());
}

} // namespace
