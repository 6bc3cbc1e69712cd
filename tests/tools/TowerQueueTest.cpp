// The real zumi-tower under more than its wire carries: a host that writes
// faster than 2400 baud, a brick program that sends messages in a loop, and
// a line on standard input that never ends. Its memory stays bounded, a
// download still goes over, the frames it had to drop are counted, and an
// overlong input line is refused without stopping the tower.
#include <gtest/gtest.h>

#include "TowerChild.h"

#include "link/RCXFrame.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Nqc.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

const std::string DRIVE_NQC = std::string(ZUMI_SOURCE_DIR) + "/examples/drive.nqc";

// The resident memory of process `pid` in kB (VmRSS), -1 when unknown.
long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// `program` compiled by the real nqc into a file of the test's own.
std::string Compiled(const std::string& program, const std::string& name)
{
    const std::string rcx = zumi_test::MakeTempDir("queue") + "/" + name + ".rcx";
    std::string log;
    if (!zumi_test::CompileNqc(program, rcx, &log)) {
        ADD_FAILURE() << log;
        return {};
    }
    return rcx;
}

bool WaitForLink(const std::string& path, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    struct stat st {};
    while (::lstat(path.c_str(), &st) != 0) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The bytes that arrive at `fd` until none has come for `quiet`.
Bytes ReadUntilQuiet(int fd, std::chrono::milliseconds quiet)
{
    Bytes got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            return got;
        std::uint8_t buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return got;
        got.insert(got.end(), buf, buf + n);
    }
}

// The first 100 characters of `line`, so that a failure does not print a
// line of 100 kB.
std::string Start(const std::string& line)
{
    return line.size() <= 100 ? line : line.substr(0, 100) + "...";
}

// The count of a "dropped" line in text or JSON, -1 for another line.
long DroppedCount(const std::string& line, bool json)
{
    const std::string prefix = json ? R"({"type":"dropped","frames":)" : "dropped ";
    if (line.rfind(prefix, 0) != 0)
        return -1;
    char* end = nullptr;
    const long n = std::strtol(line.c_str() + prefix.size(), &end, 10);
    const std::string rest = end;
    if (json)
        return rest.rfind(R"(,"t":)", 0) == 0 && line.back() == '}' ? n : -1;
    const char* expected =
        n == 1 ? " frame the brick sent (the wire was busy)" : " frames the brick sent (the wire was busy)";
    return rest == expected ? n : -1;
}

} // namespace

// A host that writes set-message frames as fast as the terminal takes them:
// the tower takes no more than a serial port's buffer ahead of the paced
// wire, so its memory does not grow with the flood.
TEST(TowerFlood, AHostThatWritesFasterThanTheWireLeavesTheMemoryBounded)
{
    zumi_test::TowerChild tower({"--pace"});
    const std::string slave = tower.SlavePath();
    ASSERT_FALSE(slave.empty());
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    Bytes frames;
    for (int i = 0; i < 1000; ++i) {
        std::uint8_t frame[RCX_FRAME_SIZE];
        EncodeFrame(static_cast<std::uint8_t>(1 + i % 200), frame);
        frames.insert(frames.end(), frame, frame + RCX_FRAME_SIZE);
    }
    const long before = ResidentKb(tower.Pid());
    ASSERT_GT(before, 0);
    long most = before;
    std::size_t written = 0;
    const auto end = Clock::now() + 3s;
    while (Clock::now() < end) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::write(fd, frames.data(), frames.size());
            if (n > 0)
                written += static_cast<std::size_t>(n);
        }
        most = std::max(most, ResidentKb(tower.Pid()));
    }
    std::printf("the tower took %zu bytes in 3 s; resident %ld kB before, at most %ld kB\n", written, before,
                most);
    EXPECT_LT(most - before, 8 * 1024) << "the tower took " << written << " bytes";
    ::close(fd);
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}

class TowerBusyWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zumi_test::NqcInstalled())
            GTEST_SKIP() << "nqc is not installed (scripts/install-deps nqc)";
    }
};

// A brick program that sends a message in a loop wants far more of the wire
// than it has. Requests and replies still get through at once, so nqc's
// download goes over, and the download stops the loop.
TEST_F(TowerBusyWire, ADownloadGetsThroughABrickThatSendsInALoop)
{
    const std::string loop = Compiled("task main() { while (true) SendMessage(1); }\n", "loop");
    ASSERT_FALSE(loop.empty());
    const std::string dir = zumi_test::MakeTempDir("queue");
    const std::string link = dir + "/rcx-tower";
    const std::string lines = dir + "/lines.txt";
    // Thousands of lines a second: the tower writes them to a file, not to a
    // pipe that the test would have to keep reading.
    zumi_test::ChildOptions towerOptions;
    towerOptions.in = zumi_test::ChildInput::Null;
    zumi_test::ChildProcess tower({"/bin/sh", "-c", "out=$1; shift; exec \"$@\" > \"$out\"", "sh", lines,
                                   ZUMI_TOWER_BIN, "--pace", "--link", link, "--program", loop},
                                  towerOptions);
    ASSERT_TRUE(WaitForLink(link, 5s));
    std::this_thread::sleep_for(1s); // the program has sent about 2000 frames by now

    zumi_test::ChildOptions options;
    options.out = zumi_test::ChildOutput::Discard;
    options.err = zumi_test::ChildOutput::Discard;
    options.in = zumi_test::ChildInput::Null;
    const auto start = Clock::now();
    zumi_test::ChildProcess nqc({"nqc", "-TRCX2", "-S" + link, "-d", DRIVE_NQC, "-run"}, options);
    const int status = nqc.Wait(20s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("nqc -d drive.nqc -run past a brick that sends in a loop: exit %d in %.3f s\n", status,
                seconds);
    EXPECT_EQ(status, 0);
    std::this_thread::sleep_for(500ms); // the last lines
    EXPECT_EQ(tower.Stop(SIGTERM), 0);

    std::istringstream in(zumi_test::ReadBytes(lines));
    bool downloaded = false;
    bool started = false;
    long dropped = 0;
    for (std::string line; std::getline(in, line);) {
        downloaded = downloaded || line == "download program 1: 1 task, 0 subroutines, 119 bytes";
        started = started || (downloaded && line == "program 1 started");
        dropped += std::max(DroppedCount(line, false), 0L);
    }
    EXPECT_TRUE(downloaded);
    EXPECT_TRUE(started);
    EXPECT_GT(dropped, 0);
}

// Every frame the program sends either reaches the host or is counted in a
// "dropped" line; the ones dropped are the oldest, so the host gets the
// program's last messages.
TEST_F(TowerBusyWire, TheFramesDroppedAreTheOldestAndEachIsCounted)
{
    constexpr int SENT = 200;
    const std::string program = Compiled("task main() { int x = 0; repeat (" + std::to_string(SENT) +
                                             ") { x++; SendMessage(x); } }\n",
                                         "burst");
    ASSERT_FALSE(program.empty());
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args = {"--pace", "--program", program};
        if (json)
            args.push_back("--json");
        zumi_test::TowerChild tower(args);
        std::string slave = tower.ReadLine();
        ASSERT_FALSE(slave.empty());
        slave = json ? slave.substr(slave.find(":\"/") + 2) : slave.substr(std::strlen("listening on "));
        slave = slave.substr(0, slave.find_first_of("\" "));
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << slave << ": " << std::strerror(errno);
        // 200 frames want 8.25 s of wire; the program sends them in a tenth of that.
        const std::vector<int> received = zumi_test::FrameMessages(ReadUntilQuiet(fd, 1500ms));
        ::close(fd);
        long dropped = 0;
        int lines = 0;
        for (std::string line = tower.ReadLine(1500ms); !line.empty(); line = tower.ReadLine(1500ms)) {
            const long n = DroppedCount(line, json);
            dropped += std::max(n, 0L);
            lines += n >= 0;
        }
        EXPECT_GE(lines, 1);
        EXPECT_EQ(static_cast<long>(received.size()) + dropped, SENT);
        ASSERT_GE(received.size(), 2u);
        EXPECT_LT(received.size(), static_cast<std::size_t>(SENT / 2));
        EXPECT_EQ(received.front(), 1); // on the wire at once
        EXPECT_EQ(received.back(), SENT);
        for (std::size_t i = 1; i < received.size(); ++i)
            EXPECT_LT(received[i - 1], received[i]);
        EXPECT_EQ(tower.Stop(SIGTERM), 0);
    }
}

// A line on standard input longer than any command is refused as soon as it
// is too long, without waiting for its end; its rest is skipped, and the
// next line is read as usual.
TEST(TowerInputLine, AnOverlongLineIsRefusedAndTheTowerGoesOn)
{
    // Standard error joined to the lines the test reads.
    zumi_test::TowerChild tower({"/bin/sh", "-c", "exec \"$0\" 2>&1", ZUMI_TOWER_BIN}, false);
    const std::string slave = tower.SlavePath();
    ASSERT_FALSE(slave.empty());
    // 100 kB and no end of line yet.
    ASSERT_TRUE(tower.Write(std::string(100'000, 'x')));
    EXPECT_EQ(Start(tower.ReadLine()),
              "zumi-tower: a line of standard input longer than 256 bytes is ignored");
    // The line's end, which looks like a command, then a line of its own.
    ASSERT_TRUE(tower.Write(" sensor 1 1\nsensor 9 1\n"));
    EXPECT_EQ(Start(tower.ReadLine()), "zumi-tower: there is no input 9; the brick has inputs 1, 2 and 3");
    std::uint8_t frame[RCX_FRAME_SIZE];
    EncodeFrame(5, frame);
    ASSERT_TRUE(zumi_test::WriteToTerminal(slave, {frame, frame + RCX_FRAME_SIZE}));
    EXPECT_EQ(tower.ReadLine(), "message 5");
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}
