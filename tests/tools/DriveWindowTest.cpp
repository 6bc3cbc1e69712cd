// The whole chain a user without a robot sees: nqc downloads the kit's
// drive.nqc to the real zumi-tower, the real zumi program (on an Xvfb of the
// test's own, with the kit's keyboard mapping) gets real key presses through
// XTEST, and the virtual brick's motors turn as drive.nqc says: W, A, S, D
// and Space held and released.
#include <gtest/gtest.h>

#include "TowerChild.h"

#include "support/ChildProcess.h"
#include "support/Nqc.h"
#include "support/TestEnv.h"
#include "support/XServer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Runs a command to its end, its output discarded; its exit status.
int RunToEnd(const std::vector<std::string>& argv)
{
    zumi_test::ChildOptions options;
    options.out = zumi_test::ChildOutput::Discard;
    options.err = zumi_test::ChildOutput::Discard;
    options.in = zumi_test::ChildInput::Null;
    return zumi_test::ChildProcess(argv, options).Wait(20s);
}

// The tower's lines until none comes for `quiet`.
Lines LinesUntilQuiet(zumi_test::TowerChild& tower, std::chrono::milliseconds quiet)
{
    Lines lines;
    for (std::string line = tower.ReadLine(quiet); !line.empty(); line = tower.ReadLine(quiet))
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(DriveWindow, KeysInTheRealWindowTurnTheMotors)
{
#ifndef ZUMI_BIN
    GTEST_SKIP() << "the zumi window is not built (ZUMI_BUILD_UI=OFF)";
#else
    for (const char* tool : {"nqc", "Xvfb", "xdotool"})
        if (!zumi_test::OnPath(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    const std::string link = zumi_test::MakeTempDir("drive") + "/rcx-tower";
    zumi_test::TowerChild tower({"--link", link});
    ASSERT_FALSE(tower.SlavePath().empty());
    ASSERT_EQ(RunToEnd({"nqc", "-TRCX2", "-S" + link, "-d",
                        std::string(ZUMI_SOURCE_DIR) + "/examples/drive.nqc", "-run"}),
              0);
    ASSERT_EQ(LinesUntilQuiet(tower, 700ms), (Lines{"download program 1: 1 task, 0 subroutines, 119 bytes",
                                                    "sound 5", "program 1 started"}));

    zumi_test::XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    zumi_test::ChildOptions options;
    options.out = zumi_test::ChildOutput::Discard;
    options.in = zumi_test::ChildInput::Null;
    const std::string runtime = zumi_test::MakeTempDir("runtime");
    ::chmod(runtime.c_str(), 0700);
    options.env = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Display(), "XDG_RUNTIME_DIR=" + runtime};
    zumi_test::ChildProcess zumi(
        {ZUMI_BIN, "--port", link, "--map",
         "Keyboard=" + std::string(ZUMI_SOURCE_DIR) + "/examples/drive-keyboard.cfg"},
        options);
    ASSERT_EQ(RunToEnd({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^QuibbexRC$",
                        "windowfocus", "--sync"}),
              0)
        << "the QuibbexRC window did not show";
    std::this_thread::sleep_for(500ms);

    struct Key {
        const char* name;
        Lines held;     // the outputs lines while it is down
        Lines released; // and when it comes up
    };
    const Lines STOP = {"outputs A off  B off  C off"};
    const Key keys[] = {
        {"w", {"outputs A fwd 7  B fwd 7  C off"}, STOP},
        {"a", {"outputs A rev 7  B off  C off", "outputs A rev 7  B fwd 7  C off"}, STOP},
        {"s", {"outputs A rev 7  B rev 7  C off"}, STOP},
        {"d", {"outputs A fwd 7  B off  C off", "outputs A fwd 7  B rev 7  C off"}, STOP},
        {"space", {"outputs A off  B off  C fwd 7"}, STOP},
    };
    const auto outputs = [](const Lines& lines) {
        Lines only;
        for (const std::string& l : lines)
            if (l.rfind("outputs ", 0) == 0)
                only.push_back(l);
        return only;
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        ASSERT_EQ(RunToEnd({"xdotool", "keydown", key.name}), 0);
        EXPECT_EQ(outputs(LinesUntilQuiet(tower, 300ms)), key.held);
        ASSERT_EQ(RunToEnd({"xdotool", "keyup", key.name}), 0);
        EXPECT_EQ(outputs(LinesUntilQuiet(tower, 300ms)), key.released);
    }
    EXPECT_EQ(zumi.Stop(SIGTERM), 0);
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
#endif
}
