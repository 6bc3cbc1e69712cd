// The real nqc downloads to the real zumi-tower as to a brick: the program of
// the getting-started kit goes over in well under 3 s, and the frames ZUMI's
// own link then sends make the motors turn as drive.nqc says. The fault
// options show what nqc makes of a lost reply and of a refused block.
#include <gtest/gtest.h>

#include "TowerChild.h"

#include "link/RCXComm.h"
#include "link/SRecordImage.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Nqc.h"
#include "support/SyntheticFirmware.h"
#include "support/TestEnv.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string DRIVE_NQC = std::string(ZUMI_SOURCE_DIR) + "/examples/drive.nqc";

struct Download {
    int status = -1;
    double seconds = 0.0;
};

// nqc with `args`, timed.
Download RunNqc(const std::vector<std::string>& args)
{
    zumi_test::ChildOptions options;
    options.out = zumi_test::ChildOutput::Discard;
    options.err = zumi_test::ChildOutput::Discard;
    options.in = zumi_test::ChildInput::Null;
    std::vector<std::string> argv = {"nqc"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    zumi_test::ChildProcess nqc(argv, options);
    Download d;
    d.status = nqc.Wait(20s);
    d.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return d;
}

// `nqc -TRCX2 -S<port> -d drive.nqc -run`, timed.
Download RunNqcDownload(const std::string& port)
{
    return RunNqc({"-TRCX2", "-S" + port, "-d", DRIVE_NQC, "-run"});
}

// The tower's lines until none comes for `quiet`.
Lines LinesUntilQuiet(zumi_test::TowerChild& tower, std::chrono::milliseconds quiet = 700ms)
{
    Lines lines;
    for (std::string line = tower.ReadLine(quiet); !line.empty(); line = tower.ReadLine(quiet))
        lines.push_back(line);
    return lines;
}

class NqcDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zumi_test::NqcInstalled())
            GTEST_SKIP() << "nqc is not installed (scripts/install-deps nqc)";
        link = zumi_test::MakeTempDir("nqc") + "/rcx-tower";
    }
    std::string link;
};

} // namespace

TEST_F(NqcDownload, DriveGoesOverAndTheLinkDrivesTheMotors)
{
    zumi_test::TowerChild tower({"--link", link});
    ASSERT_FALSE(tower.SlavePath().empty());
    const Download d = RunNqcDownload(link);
    EXPECT_EQ(d.status, 0);
    EXPECT_LT(d.seconds, 3.0);
    std::printf("nqc -d drive.nqc -run: exit %d in %.3f s\n", d.status, d.seconds);
    EXPECT_EQ(LinesUntilQuiet(tower), (Lines{"download program 1: 1 task, 0 subroutines, 119 bytes",
                                             "sound 5", "program 1 started"}));

    // The keys of drive-keyboard.cfg, held and released, as the link sends them.
    CRCXComm rcx;
    ASSERT_TRUE(rcx.Open(link)) << std::strerror(rcx.LastOpenError());
    struct Press {
        int make;
        int brk;
        Lines outputs; // what the brick shows while the key is down
    };
    const Press presses[] = {
        {1, 5, {"outputs A fwd 7  B fwd 7  C off"}},                                  // W: forward
        {3, 5, {"outputs A rev 7  B off  C off", "outputs A rev 7  B fwd 7  C off"}}, // A: spin left
        {2, 5, {"outputs A rev 7  B rev 7  C off"}},                                  // S: back
        {4, 5, {"outputs A fwd 7  B off  C off", "outputs A fwd 7  B rev 7  C off"}}, // D: spin right
        {6, 7, {"outputs A off  B off  C fwd 7"}},                                    // Space: gripper
    };
    for (const Press& p : presses) {
        rcx.Send(static_cast<std::uint8_t>(p.make));
        Lines expected = {"message " + std::to_string(p.make)};
        expected.insert(expected.end(), p.outputs.begin(), p.outputs.end());
        EXPECT_EQ(LinesUntilQuiet(tower, 300ms), expected);
        rcx.Send(static_cast<std::uint8_t>(p.brk));
        EXPECT_EQ(LinesUntilQuiet(tower, 300ms),
                  (Lines{"message " + std::to_string(p.brk), "outputs A off  B off  C off"}));
    }
    rcx.Close();
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}

TEST_F(NqcDownload, TheSameOverAPacedWire)
{
    // 2400 baud both ways: the download takes the wire's time, about 2.4 s.
    zumi_test::TowerChild tower({"--pace", "--link", link});
    ASSERT_FALSE(tower.SlavePath().empty());
    const Download d = RunNqcDownload(link);
    EXPECT_EQ(d.status, 0);
    std::printf("nqc -d drive.nqc -run at 2400 baud: exit %d in %.3f s\n", d.status, d.seconds);
    EXPECT_GT(d.seconds, 2.0);
    EXPECT_LT(d.seconds, 3.0);
    EXPECT_EQ(LinesUntilQuiet(tower), (Lines{"download program 1: 1 task, 0 subroutines, 119 bytes",
                                             "sound 5", "program 1 started"}));
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}

TEST_F(NqcDownload, FaultsAsNqcSeesThem)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        Lines lines;
    };
    const Case cases[] = {
        // The fifth reply (to the first block) is lost: nqc sends the block
        // again, the brick answers it again and stores it once.
        {"a lost reply",
         {"--drop-reply", "5"},
         {"download program 1: 1 task, 0 subroutines, 119 bytes", "sound 5", "program 1 started"}},
        // The brick refuses block 2 and so every one after it: nqc says
        // "complete" and exits 0 all the same, and there is no program to run.
        {"a refused block", {"--bad-block", "2"}, {"sound 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--link", link});
        zumi_test::TowerChild tower(args);
        ASSERT_FALSE(tower.SlavePath().empty());
        const Download d = RunNqcDownload(link);
        EXPECT_EQ(d.status, 0);
        EXPECT_LT(d.seconds, 3.0);
        EXPECT_EQ(LinesUntilQuiet(tower), c.lines);
        EXPECT_EQ(tower.Stop(SIGTERM), 0);
    }
}

TEST_F(NqcDownload, FirmwareOfASyntheticImage)
{
    // Longer than the 0x4C00 bytes the checksum covers: nqc and the brick
    // must agree where it stops.
    const CSRecordImage image = zumi_test::SyntheticFirmware(0x5000);
    const std::string file = zumi_test::MakeTempDir("firmware") + "/synthetic.srec";
    ASSERT_TRUE(zumi_test::WriteBytes(file, image.Format("synthetic")));
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "0x%04x", image.Checksum());

    zumi_test::TowerChild tower({"--link", link});
    ASSERT_FALSE(tower.SlavePath().empty());
    const Download d = RunNqc({"-S" + link, "-firmware", file});
    EXPECT_EQ(d.status, 0);
    std::printf("nqc -firmware (20480 bytes): exit %d in %.3f s\n", d.status, d.seconds);
    EXPECT_EQ(LinesUntilQuiet(tower),
              Lines{"download firmware: 20480 bytes at 0x8000, checksum " + std::string(checksum)});
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}
