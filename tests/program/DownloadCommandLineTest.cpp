// test-labels: threads
// The real program's downloads from the command line, on a pty with no
// brick behind it: the port from the settings or --port, a brick that does
// not answer fails within the timeouts, a broken file, a bad --slot, and
// Ctrl+C.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/RCXProgramFile.h"
#include "support/ChildProcess.h"
#include "support/DownloadFiles.h"
#include "support/Files.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string NO_REPLY =
    "The brick does not answer. Is it switched on, within about a metre of the tower, and facing it?";

// zumi with `args`, its standard error joined to its standard output, and
// settings of its own that name `storedPort`.
zumi_test::ChildProcess Zumi(const std::vector<std::string>& args, const std::string& storedPort = "")
{
    const std::string config = zumi_test::MakeTempDir("config");
    if (!storedPort.empty()) {
        ::mkdir((config + "/ZUMI").c_str(), 0700);
        EXPECT_TRUE(zumi_test::WriteBytes(config + "/ZUMI/Quibbex Remote Control.conf",
                                          "[Settings]\nCom=" + storedPort + "\n"));
    }
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", ZUMI_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    zumi_test::ChildOptions options;
    options.in = zumi_test::ChildInput::Null;
    options.env = {"XDG_CONFIG_HOME=" + config};
    return zumi_test::ChildProcess(argv, options);
}

} // namespace

TEST(DownloadCommandLineTest, NoBrickFailsWithinTheTimeoutsOnTheStoredPort)
{
    zumi_test::Pty pty;
    const auto start = Clock::now();
    zumi_test::ChildProcess zumi =
        Zumi({"--download", zumi_test::WriteProgramFile("prog.rcx", 30)}, pty.SlavePath());
    ASSERT_TRUE(zumi.Started());
    // The stored port is the one used: the ping arrives there.
    EXPECT_EQ(pty.Read(7, 5000ms), (std::vector<std::uint8_t>{0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}));
    const std::string output = zumi.ReadAll(20s);
    EXPECT_EQ(zumi.Wait(20s), 1);
    const auto took = Clock::now() - start;
    EXPECT_NE(
        output.find("Program prog.rcx to slot 1 on " + pty.SlavePath() + ": the brick did not answer after "),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("zumi: " + NO_REPLY + "\n"), std::string::npos) << output;
    // Four tries of the ping, each half a second and its wire time.
    EXPECT_GE(took, 2000ms);
    EXPECT_LT(took, 10s);
}

TEST(DownloadCommandLineTest, ABrokenFileOrABadSlotFailAtOnce)
{
    const std::string missing = zumi_test::MakeTempDir("cli") + "/gone.rcx";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"--download", missing, "--port", "/dev/null"}, 1, "zumi: " + missing + ": cannot open it"},
        {{"--firmware", missing, "--port", "/dev/null"}, 1, "zumi: " + missing + ": cannot open it"},
        {{"--download", missing, "--slot", "6"}, 2, "'--slot' needs a program slot from 1 to 5, not '6'"},
        {{"--run"}, 2, "option '--run' goes with '--download'"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        zumi_test::ChildProcess zumi = Zumi(c.args);
        const std::string output = zumi.ReadAll(10s);
        EXPECT_EQ(zumi.Wait(10s), c.status);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

TEST(DownloadCommandLineTest, CtrlCCancelsTheFirmware)
{
    zumi_test::Pty pty;
    const std::string image = zumi_test::MakeTempDir("cli") + "/firm.srec";
    ASSERT_TRUE(zumi_test::WriteBytes(image, "S1130000000102030405060708090A0B0C0D0E0F74\nS9030000FC\n"));
    zumi_test::ChildProcess zumi = Zumi({"--firmware", image, "--port", pty.SlavePath()});
    // Once it has begun (the ping is there), the user presses Ctrl+C.
    ASSERT_EQ(pty.Read(7, 5000ms).size(), 7u);
    const auto start = Clock::now();
    zumi.Signal(SIGINT);
    const std::string output = zumi.ReadAll(10s);
    EXPECT_EQ(zumi.Wait(10s), 1);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_NE(
        output.find("zumi: The firmware download was cancelled. The brick will have no firmware until a "
                    "download completes."),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("Firmware firm.srec on " + pty.SlavePath() + ": cancelled after "),
              std::string::npos)
        << output;
}
