// test-labels: threads
// The real zumi downloads to the real zumi-tower from the command line: the
// kit's drive.nqc (compiled by the real nqc) over the serial tower with its
// echo, and drive.rcx over the USB tower without one; the brick runs the
// program and ZUMI's link then drives its motors. The tower's faults end as
// the user must hear them, and a download cancelled half-way leaves the
// tower to the next one.
#include <gtest/gtest.h>

#include "TowerChild.h"

#include "link/RCXComm.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Nqc.h"
#include "support/TestEnv.h"

#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

const std::string EXAMPLES = std::string(ZUMI_SOURCE_DIR) + "/examples/";
const std::string NO_REPLY =
    "The brick does not answer. Is it switched on, within about a metre of the tower, and facing it?";
const Lines DRIVE_ARRIVES = {"download program 1: 1 task, 0 subroutines, 119 bytes", "sound 5",
                             "program 1 started"};

struct ZumiRun {
    int status = -1;
    std::string output;
    double seconds = 0.0;
};

// zumi with `args`, its standard error joined to its standard output, and
// settings of its own (none stored); `env` added to its environment.
zumi_test::ChildProcess StartZumi(const std::vector<std::string>& args, std::vector<std::string> env = {})
{
    env.push_back("XDG_CONFIG_HOME=" + zumi_test::MakeTempDir("config"));
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", ZUMI_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    zumi_test::ChildOptions options;
    options.in = zumi_test::ChildInput::Null;
    options.env = std::move(env);
    return zumi_test::ChildProcess(argv, options);
}

ZumiRun RunZumi(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    const auto start = Clock::now();
    zumi_test::ChildProcess zumi = StartZumi(args, env);
    ZumiRun run;
    run.output = zumi.ReadAll(30s);
    run.status = zumi.Wait(30s);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

// The tower's lines until none comes for `quiet`, without the paced wire's
// " (behind N ms)".
Lines LinesUntilQuiet(zumi_test::TowerChild& tower, std::chrono::milliseconds quiet = 700ms)
{
    Lines lines;
    for (std::string line = tower.ReadLine(quiet); !line.empty(); line = tower.ReadLine(quiet))
        lines.push_back(line.substr(0, line.find(" (behind ")));
    return lines;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ZumiDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zumi_test::NqcInstalled())
            GTEST_SKIP() << "nqc is not installed (scripts/install-deps nqc)";
        link = zumi_test::MakeTempDir("zumi-download") + "/rcx-tower";
    }

    // W held and released through ZUMI's own link: the brick's motors turn
    // and stop as drive.nqc says.
    void ExpectTheLinkDrives(zumi_test::TowerChild& tower)
    {
        CRCXComm rcx;
        ASSERT_TRUE(rcx.Open(link)) << std::strerror(rcx.LastOpenError());
        rcx.Send(1);
        EXPECT_EQ(LinesUntilQuiet(tower, 300ms), (Lines{"message 1", "outputs A fwd 7  B fwd 7  C off"}));
        rcx.Send(5);
        EXPECT_EQ(LinesUntilQuiet(tower, 300ms), (Lines{"message 5", "outputs A off  B off  C off"}));
        rcx.Close();
    }

    std::string link;
};

} // namespace

TEST_F(ZumiDownload, DriveGoesOverTheSerialAndTheUsbTowerAndRuns)
{
    const struct {
        const char* name;
        std::vector<std::string> towerArgs;
        std::string file;
        bool usb;
    } cases[] = {
        {"serial, the source compiled by nqc", {}, EXAMPLES + "drive.nqc", false},
        {"USB, the compiled program", {"--usb"}, EXAMPLES + "drive.rcx", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.towerArgs;
        args.insert(args.end(), {"--link", link});
        zumi_test::TowerChild tower(args);
        ASSERT_FALSE(tower.SlavePath().empty());
        const std::string port = c.usb ? "USB1" : link;
        std::vector<std::string> env;
        if (c.usb)
            env.push_back("ZUMI_USB_TOWER=" + link);
        const ZumiRun run = RunZumi({"--download", c.file, "--run", "--port", port}, env);
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string name = c.file.substr(c.file.rfind('/') + 1);
        EXPECT_TRUE(Contains(run.output, "Program " + name + " to slot 1 on " + port + ": done in "))
            << run.output;
        EXPECT_EQ(LinesUntilQuiet(tower), DRIVE_ARRIVES);
        ExpectTheLinkDrives(tower);
        EXPECT_EQ(tower.Stop(SIGTERM), 0);
    }
}

// Each fault of the tower, and what zumi makes of it: a lost reply is tried
// again and the download succeeds; a refused block fails with its text where
// nqc says "complete"; a brick that does not answer fails within the
// timeouts.
TEST_F(ZumiDownload, TheTowersFaultsEndAsTheUserMustHearThem)
{
    const struct {
        const char* name;
        std::vector<std::string> towerArgs;
        int status;
        std::string says;
        Lines lines;
    } cases[] = {
        {"a lost reply",
         {"--drop-reply", "5"},
         0,
         "Program drive.rcx to slot 1 on LINK: done in ",
         DRIVE_ARRIVES},
        {"a refused block",
         {"--bad-block", "2"},
         1,
         "zumi: The brick refused block 2 of 6 of task 0 (status 3: ",
         {}},
        // The brick hears the ping four times and answers none.
        {"no brick", {"--no-reply"}, 1, "zumi: " + NO_REPLY + "\n", Lines(4, "frame: 55 ff 00 10 ef 10 ef")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.towerArgs;
        args.insert(args.end(), {"--link", link});
        zumi_test::TowerChild tower(args);
        ASSERT_FALSE(tower.SlavePath().empty());
        const ZumiRun run = RunZumi({"--download", EXAMPLES + "drive.rcx", "--run", "--port", link});
        EXPECT_EQ(run.status, c.status) << run.output;
        std::string says = c.says;
        if (const auto at = says.find("LINK"); at != std::string::npos)
            says.replace(at, 4, link);
        EXPECT_TRUE(Contains(run.output, says)) << run.output;
        // Four tries of the ping at most, each within a second.
        EXPECT_LT(run.seconds, 10.0);
        EXPECT_EQ(LinesUntilQuiet(tower), c.lines);
        EXPECT_EQ(tower.Stop(SIGTERM), 0);
    }
}

// Ctrl+C half-way through a download on the paced wire: zumi says it was
// cancelled, and the next download through the same tower goes over whole.
TEST_F(ZumiDownload, ACancelHalfWayLeavesTheTowerToTheNextDownload)
{
    zumi_test::TowerChild tower({"--pace", "--link", link});
    ASSERT_FALSE(tower.SlavePath().empty());
    zumi_test::ChildProcess zumi = StartZumi({"--download", EXAMPLES + "drive.rcx", "--port", link});
    ASSERT_TRUE(zumi.Started());
    std::this_thread::sleep_for(1200ms); // about half of the 2.4 s on the wire
    const auto signalled = Clock::now();
    zumi.Signal(SIGINT);
    const std::string output = zumi.ReadAll(10s);
    EXPECT_EQ(zumi.Wait(10s), 1);
    EXPECT_LT(Clock::now() - signalled, 2s);
    EXPECT_TRUE(Contains(output, "The download was cancelled.")) << output;
    EXPECT_EQ(LinesUntilQuiet(tower), Lines{});

    const ZumiRun again = RunZumi({"--download", EXAMPLES + "drive.rcx", "--run", "--port", link});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(LinesUntilQuiet(tower), DRIVE_ARRIVES);
    ExpectTheLinkDrives(tower);
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}
