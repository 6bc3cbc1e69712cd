// test-labels: threads
// Every way out stops the robot: the real main window, offscreen, holds a key
// (a key event with its native scan code) and a button of an SDL virtual
// pad, each sent through a pty tower. Exit, the close button, a termination
// signal, Comms off and a change of port must each send the breaks of both
// before the link closes or moves, and log them as the poll does. A control
// still held when the link is back sends its make again.
#include <gtest/gtest.h>

#include <QWindow>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DrivenWindow.h"
#include "UiTestSupport.h"
#include "common/SharedBytes.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "link/RCXFrame.h"
#include "platform/KeyboardState.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/VirtualPads.h"
#include "ui/MainFrm.h"
#include "ui/SignalCloser.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;

using zumi_test::SCAN_KEY_A;
constexpr std::uint8_t KEY_MAKE = zumi_test::DrivenWindow::KEY_MAKE;
constexpr std::uint8_t KEY_BREAK = zumi_test::DrivenWindow::KEY_BREAK;
constexpr std::uint8_t PAD_MAKE = zumi_test::DrivenWindow::PAD_MAKE;
constexpr std::uint8_t PAD_BREAK = zumi_test::DrivenWindow::PAD_BREAK;

const std::string KEY_BREAK_LINE = "Keyboard:1: A (45) - BREAK";
const std::string PAD_BREAK_LINE = "Held Pad:1:Btn 1 BREAK (34)";

// The messages of the frames that reach `tower` until it has been quiet for
// `quiet`, handling the window's notifications meanwhile.
std::vector<int> Messages(zumi_test::Pty& tower, std::chrono::milliseconds quiet = 150ms)
{
    std::vector<std::uint8_t> bytes;
    auto lastByte = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - lastByte < quiet) {
        const std::vector<std::uint8_t> more = tower.Read(64, 5ms);
        if (!more.empty())
            lastByte = std::chrono::steady_clock::now();
        bytes.insert(bytes.end(), more.begin(), more.end());
        zumi_test::ProcessEvents();
    }
    std::vector<int> messages;
    CRCXFrameDecoder decoder;
    for (const RCXFrameEvent& frame : decoder.Feed(bytes))
        messages.push_back(frame.good ? frame.Message() : -1);
    if (decoder.SkippedBytes() != 0)
        messages.push_back(-2);
    return messages;
}

// The same frames in any order: the two poll threads race each other.
std::vector<int> Sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

class HeldControlsReleaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!w.SkipReason().empty())
            GTEST_SKIP() << w.SkipReason();
        CServices services = zumi_test::TestServices();
        services.changePort = [this](QWidget*, CRCXComm*, std::string& port) {
            port = second.SlavePath();
            return true;
        };
        ASSERT_NO_FATAL_FAILURE(w.Start(services, first.SlavePath(), "Held Pad"));
        ASSERT_TRUE(w.boxes.Boxes().empty()) << w.boxes.Boxes()[0].text;
        ASSERT_TRUE(w.frame->Link()->IsOpen());
        // Both held: W forward on the keyboard, the gripper on the pad.
        zumi_test::SendKeyA(w.frame.get(), QEvent::KeyPress);
        w.pads.SetButton(0, 0, true);
        ASSERT_EQ(Sorted(Messages(first)), (std::vector<int>{PAD_MAKE, KEY_MAKE}));
    }
    void TearDown() override { w.Stop(); }

    // The last `n` log lines.
    std::vector<std::string> LastLines(std::size_t n) const
    {
        const std::vector<std::string> lines = zumi_test::LogLines(*w.view);
        return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())),
                                        lines.end());
    }
    // Lets go of both.
    void LetGo()
    {
        w.pads.SetButton(0, 0, false);
        zumi_test::SendKeyA(w.frame.get(), QEvent::KeyRelease);
    }

    zumi_test::Pty first;
    zumi_test::Pty second;
    zumi_test::DrivenWindow w;
};

// The pad's break, then the keyboard's: gamepads first, as at an unplug.
const std::vector<int> BREAKS{PAD_BREAK, KEY_BREAK};

struct WayOut {
    const char* name;
    std::function<void(CMainFrame&)> leave;
};

void PrintTo(const WayOut& way, std::ostream* os)
{
    *os << way.name;
}

class WaysOutOfTheRun : public HeldControlsReleaseTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(WaysOutOfTheRun, SendTheBreaksBeforeTheLinkCloses)
{
    GetParam().leave(*w.frame);
    EXPECT_EQ(w.frame->Link(), nullptr) << "the run did not end";
    // Whatever the link wrote before it closed is at the tower now.
    EXPECT_EQ(Messages(first), BREAKS) << GetParam().name;
    LetGo();
}

const WayOut WAYS_OUT[] = {
    {"Exit", [](CMainFrame& f) { zumi_test::ActionNamed(f, "exit")->trigger(); }},
    {"CloseButton", [](CMainFrame& f) { f.windowHandle()->close(); }},
    {"Signal",
     [](CMainFrame& f) {
         CSignalCloser closer(&f);
         ::raise(SIGTERM);
         closer.Exec();
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, WaysOutOfTheRun, ::testing::ValuesIn(WAYS_OUT),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeldControlsReleaseTest, CommsOffSendsTheBreaksAndCommsOnTheMakesAgain)
{
    zumi_test::ClickWidget(zumi_test::CommsBox(*w.view));
    ASSERT_FALSE(w.frame->Link()->IsOpen());
    EXPECT_EQ(Messages(first), BREAKS);
    EXPECT_EQ(LastLines(2), (std::vector<std::string>{PAD_BREAK_LINE, KEY_BREAK_LINE}));
    // Still held while the link is off: nothing is used up.
    Messages(first, 200ms);
    zumi_test::ClickWidget(zumi_test::CommsBox(*w.view));
    ASSERT_TRUE(w.frame->Link()->IsOpen());
    EXPECT_EQ(Sorted(Messages(first)), (std::vector<int>{PAD_MAKE, KEY_MAKE}))
        << "the held controls drive again on the next pass";
    LetGo();
    EXPECT_EQ(Sorted(Messages(first)), (std::vector<int>{PAD_BREAK, KEY_BREAK}));
}

TEST_F(HeldControlsReleaseTest, PortChangeSendsTheBreaksToTheOldTowerAndTheMakesToTheNew)
{
    zumi_test::ActionNamed(*w.frame, "changeCom")->trigger();
    ASSERT_TRUE(w.boxes.Boxes().empty()) << w.boxes.Boxes()[0].text;
    ASSERT_EQ(w.frame->Link()->m_strPort, second.SlavePath());
    EXPECT_EQ(Messages(first), BREAKS);
    EXPECT_TRUE(w.Logged(PAD_BREAK_LINE) && w.Logged(KEY_BREAK_LINE));
    EXPECT_EQ(Sorted(Messages(second)), (std::vector<int>{PAD_MAKE, KEY_MAKE}));
    LetGo();
    EXPECT_EQ(Sorted(Messages(second)), (std::vector<int>{PAD_BREAK, KEY_BREAK}));
    EXPECT_TRUE(Messages(first).empty());
}

// A control let go while the link is off sends nothing more: its break went
// out when the link closed.
TEST_F(HeldControlsReleaseTest, ReleasedWhileOffSendsNothingWhenBackOn)
{
    zumi_test::ClickWidget(zumi_test::CommsBox(*w.view));
    EXPECT_EQ(Messages(first), BREAKS);
    const std::size_t lines = zumi_test::LogLines(*w.view).size();
    LetGo();
    Messages(first, 200ms);
    EXPECT_EQ(zumi_test::LogLines(*w.view).size(), lines) << "no second break";
    zumi_test::ClickWidget(zumi_test::CommsBox(*w.view));
    EXPECT_TRUE(Messages(first, 200ms).empty());
}

} // namespace
