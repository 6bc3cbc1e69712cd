// Ctrl+C, kill and a hang-up end the real program through its normal close:
// exit status 0 within a second, the link closed and the settings written.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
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

// Whether `pid` has a handler of its own for `sig` (SigCgt in /proc).
bool Catches(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
            return (mask >> (sig - 1)) & 1u;
        }
    }
    return false;
}

// The link has opened the pty when the tower's line settings are on it
// (2400 baud, odd parity; a pty keeps PARODD but drops PARENB).
bool LinkOpen(const zumi_test::Pty& pty)
{
    termios t{};
    return ::tcgetattr(pty.MasterFd(), &t) == 0 && ::cfgetospeed(&t) == B2400 && (t.c_cflag & PARODD);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One run of zumi with its own settings folder, on `port`, its standard
// error in `errFile`; the termination signals at their default, as from a
// terminal.
zumi_test::ChildProcess StartZumi(const std::string& port, const std::string& config,
                                  const std::string& errFile)
{
    zumi_test::ChildOptions options;
    options.out = zumi_test::ChildOutput::Inherit;
    options.err = zumi_test::ChildOutput::File;
    options.errFile = errFile;
    options.env = {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen"};
    options.defaultSignals = {SIGINT, SIGTERM, SIGHUP};
    return zumi_test::ChildProcess({ZUMI_BIN, "--port", port}, options);
}

// What an exit status says, for a failure message.
std::string Ending(int status)
{
    if (status < 0)
        return "still running 5 s later (killed now)";
    if (status > 128)
        return "killed by signal " + std::to_string(status - 128);
    return "exit status " + std::to_string(status);
}

struct SignalCase {
    int sig;
    const char* name;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, CloseTheWindowAndExitWithStatusZero)
{
    const SignalCase& c = GetParam();
    zumi_test::Pty pty;
    const std::string dir = zumi_test::MakeTempDir(std::string("signal-") + c.name);
    const std::string config = dir + "/config";
    ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
    const std::string errFile = dir + "/stderr.txt";
    zumi_test::ChildProcess zumi = StartZumi(pty.SlavePath(), config, errFile);
    ASSERT_TRUE(zumi.Started());

    // Up: the link has opened the port and someone catches Ctrl+C (the
    // gamepad start-up is the last step that could install a handler).
    const auto upBy = Clock::now() + 20s;
    while (Clock::now() < upBy && zumi.Running() && !(LinkOpen(pty) && Catches(zumi.Pid(), SIGINT)))
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(zumi.Running()) << "zumi ended early: " << ReadText(errFile);
    ASSERT_TRUE(LinkOpen(pty)) << "the link never opened the pty: " << ReadText(errFile);
    ASSERT_TRUE(Catches(zumi.Pid(), SIGINT)) << "nothing catches SIGINT";
    // Let the start-up sequence finish (the input sources start their threads).
    std::this_thread::sleep_for(300ms);

    const auto sent = Clock::now();
    ASSERT_EQ(::kill(zumi.Pid(), c.sig), 0);
    const int status = zumi.Wait(5s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    ASSERT_GE(status, 0) << c.name << ": " << Ending(status) << ": " << ReadText(errFile);
    EXPECT_EQ(status, 0) << c.name << ": " << Ending(status) << ": " << ReadText(errFile);
    EXPECT_LT(took.count(), 1000) << c.name;
    std::printf("%s: exit status %d after %lld ms\n", c.name, status, static_cast<long long>(took.count()));

    // The close wrote the settings (a first run: the default port is stored).
    const std::string settings = ReadText(config + "/ZUMI/Quibbex Remote Control.conf");
    EXPECT_NE(settings.find("Com=COM1"), std::string::npos) << "settings: '" << settings << "'";
}

// A box that waits for OK (the port would not open) does not hold the run.
TEST(SignalsWithABoxUp, EndTheRunAllTheSame)
{
    const std::string dir = zumi_test::MakeTempDir("signal-box");
    const std::string config = dir + "/config";
    ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
    const std::string errFile = dir + "/stderr.txt";
    zumi_test::ChildProcess zumi = StartZumi(dir + "/no-such-port", config, errFile);
    ASSERT_TRUE(zumi.Started());
    const auto upBy = Clock::now() + 20s;
    while (Clock::now() < upBy && zumi.Running() && !Catches(zumi.Pid(), SIGTERM))
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Catches(zumi.Pid(), SIGTERM)) << ReadText(errFile);
    // The box comes up at the first show, as soon as the event loop runs.
    std::this_thread::sleep_for(1500ms);

    const auto sent = Clock::now();
    ASSERT_EQ(::kill(zumi.Pid(), SIGTERM), 0);
    const int status = zumi.Wait(5s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    ASSERT_GE(status, 0) << Ending(status) << ": " << ReadText(errFile);
    EXPECT_EQ(status, 0) << Ending(status) << ": " << ReadText(errFile);
    EXPECT_LT(took.count(), 1000);
    EXPECT_NE(ReadText(config + "/ZUMI/Quibbex Remote Control.conf").find("Com=COM1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, Signals,
                         ::testing::Values(SignalCase{SIGINT, "SIGINT"}, SignalCase{SIGTERM, "SIGTERM"},
                                           SignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
