// test-labels: threads
// When the link is back (Comms on, a lost tower found, a change of port),
// the tower is brought to the state the user holds now. The real main
// window, offscreen, drives through a tower node (a link to a pty that can be
// pulled out and plugged in again) with key A and button 1 of an SDL
// virtual pad. While the link is away the controls are held on, let go,
// pressed, or pressed and let go; once it is back, the frames at the tower
// must be the breaks that the robot still lacks and the makes of what is
// held, nothing that already reached the tower, each with its usual log
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "DrivenWindow.h"
#include "UiTestSupport.h"
#include "common/SharedBytes.h"
#include "link/RCXComm.h"
#include "platform/KeyboardState.h"
#include "support/Pty.h"
#include "support/TowerNode.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::Messages;
using zumi_test::Sorted;

constexpr int KEY_MAKE = zumi_test::DrivenWindow::KEY_MAKE;
constexpr int KEY_BREAK = zumi_test::DrivenWindow::KEY_BREAK;
constexpr int PAD_MAKE = zumi_test::DrivenWindow::PAD_MAKE;
constexpr int PAD_BREAK = zumi_test::DrivenWindow::PAD_BREAK;
// Button 2 of the pad: its tap finds the tower gone.
constexpr int PAD_CODE_BUTTON_2 = 5;
constexpr std::uint8_t TAP_MAKE = 35;
constexpr std::uint8_t TAP_BREAK = 36;

const std::string PAD_MAKE_LINE = "Held Pad:1:Btn 1 MAKE (33)";
const std::string KEY_MAKE_LINE = "Keyboard:1: A (44) - MAKE";
const std::string PAD_BREAK_LINE = "Held Pad:1:Btn 1 BREAK (34)";
const std::string KEY_BREAK_LINE = "Keyboard:1: A (45) - BREAK";

const std::vector<int> MAKES{PAD_MAKE, KEY_MAKE};
const std::vector<int> BREAKS{PAD_BREAK, KEY_BREAK};
const std::vector<int> NOTHING{};

// How the link goes away, and how it comes back.
enum class Away { CommsOff, TowerLost };
enum class Back { CommsOn, TowerFound, PortChange, CommsOffAndOn };

struct CatchUpCase {
    const char* name;
    Away away;
    bool heldBefore; // A and button 1 are held (and their makes sent) before the link goes
    bool heldAfter;  // and held when it is back; held neither before nor after: pressed and let go meanwhile
    Back back;
    std::vector<int> frames;        // what reaches the tower once it is back, in any order
    std::vector<std::string> lines; // what the log says of A and button 1 then, in any order
};

void PrintTo(const CatchUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class TowerCatchUp : public ::testing::TestWithParam<CatchUpCase> {
protected:
    void SetUp() override
    {
        if (!w.SkipReason().empty())
            GTEST_SKIP() << w.SkipReason();
        ASSERT_NO_FATAL_FAILURE(w.StartMovingTo(node.Path(), second.SlavePath(), "Held Pad"));
        CDevInfo* pad = zumi_test::DeviceOnLine(*w.view, QStringLiteral("Held Pad:1"));
        ASSERT_NE(pad, nullptr);
        StoreShared(pad->m_padMsg[PAD_CODE_BUTTON_2], TAP_MAKE);
        StoreShared(pad->m_padMsg[PAD_CODE_BUTTON_2 + PAD_BREAK_OFFSET], TAP_BREAK);
    }
    void TearDown() override { w.Stop(); }

    void Press()
    {
        zumi_test::SendKeyA(w.frame.get(), QEvent::KeyPress);
        w.pads.SetButton(0, 0, true);
    }
    void LetGo()
    {
        w.pads.SetButton(0, 0, false);
        zumi_test::SendKeyA(w.frame.get(), QEvent::KeyRelease);
    }
    // The log lines of A and button 1, oldest first.
    std::vector<std::string> ControlLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : zumi_test::LogLines(*w.view))
            if (line.rfind("Keyboard:1:", 0) == 0 || line.rfind("Held Pad:1:Btn 1 ", 0) == 0)
                lines.push_back(line);
        return lines;
    }
    LinkState State() const { return w.frame->Link()->State(); }

    // The tower goes: Comms off, or the tower is pulled out and a tap of
    // button 2 finds it gone.
    void GoAway(Away away)
    {
        if (away == Away::CommsOff) {
            zumi_test::ClickWidget(zumi_test::CommsBox(*w.view));
            ASSERT_EQ(State(), LinkState::Closed);
            return;
        }
        node.PullOut();
        w.pads.SetButton(0, 1, true);
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return State() == LinkState::Lost; }, 2s));
        w.pads.SetButton(0, 1, false);
    }
    // The link is back; the tower that now takes the frames.
    zumi_test::Pty& ComeBack(Back back)
    {
        switch (back) {
        case Back::CommsOffAndOn:
            zumi_test::ClickWidget(zumi_test::CommsBox(*w.view));
            EXPECT_EQ(State(), LinkState::Closed);
            EXPECT_TRUE(node.PlugIn());
            [[fallthrough]];
        case Back::CommsOn:
            zumi_test::ClickWidget(zumi_test::CommsBox(*w.view));
            break;
        case Back::TowerFound:
            EXPECT_TRUE(node.PlugIn());
            EXPECT_TRUE(zumi_test::PumpUntil([&] { return State() == LinkState::Open; }, 3s));
            break;
        case Back::PortChange:
            zumi_test::ActionNamed(*w.frame, "changeCom")->trigger();
            EXPECT_EQ(w.frame->Link()->m_strPort, second.SlavePath());
            EXPECT_TRUE(w.boxes.Boxes().empty()) << w.boxes.Boxes()[0].text;
            return second;
        }
        return node.Tower();
    }

    zumi_test::TowerNode node;
    zumi_test::Pty second;
    zumi_test::DrivenWindow w;
};

TEST_P(TowerCatchUp, BringsTheTowerToWhatIsHeldNow)
{
    const CatchUpCase& c = GetParam();
    if (c.heldBefore) {
        Press();
        ASSERT_EQ(Sorted(Messages(node.Tower())), MAKES);
    }
    ASSERT_NO_FATAL_FAILURE(GoAway(c.away));
    if (c.heldBefore && !c.heldAfter) {
        LetGo();
    } else if (!c.heldBefore) {
        Press();
        if (!c.heldAfter) {
            Messages(node.Tower(), 100ms); // a pass sees the press
            LetGo();
        }
    }
    Messages(node.Tower(), 150ms);
    const std::size_t linesBefore = ControlLines().size();

    zumi_test::Pty& tower = ComeBack(c.back);
    ASSERT_EQ(State(), LinkState::Open);
    EXPECT_EQ(Sorted(Messages(tower)), c.frames);
    std::vector<std::string> lines = ControlLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, c.lines);

    // From here on, the usual: a release breaks what is held, and nothing
    // that reached the tower goes out twice.
    if (c.heldAfter) {
        LetGo();
        EXPECT_EQ(Sorted(Messages(tower)), BREAKS);
    }
    EXPECT_EQ(Messages(tower, 300ms), NOTHING);
}

const CatchUpCase CASES[] = {
    // Comms off released what was held; held on, it drives again on Comms on.
    {"HeldThroughCommsOff", Away::CommsOff, true, true, Back::CommsOn, MAKES, {PAD_MAKE_LINE, KEY_MAKE_LINE}},
    {"LetGoWhileCommsOff", Away::CommsOff, true, false, Back::CommsOn, NOTHING, {}},
    {"PressedWhileCommsOff",
     Away::CommsOff,
     false,
     true,
     Back::CommsOn,
     MAKES,
     {PAD_MAKE_LINE, KEY_MAKE_LINE}},
    {"PressedAndLetGoWhileCommsOff", Away::CommsOff, false, false, Back::CommsOn, NOTHING, {}},
    // The robot still drives on the makes sent before the tower went.
    {"LetGoWhileLost",
     Away::TowerLost,
     true,
     false,
     Back::TowerFound,
     BREAKS,
     {PAD_BREAK_LINE, KEY_BREAK_LINE}},
    {"HeldThroughTheLoss", Away::TowerLost, true, true, Back::TowerFound, NOTHING, {}},
    {"PressedWhileLost",
     Away::TowerLost,
     false,
     true,
     Back::TowerFound,
     MAKES,
     {PAD_MAKE_LINE, KEY_MAKE_LINE}},
    {"PressedAndLetGoWhileLost", Away::TowerLost, false, false, Back::TowerFound, NOTHING, {}},
    {"LetGoWhileLostThenPortChange",
     Away::TowerLost,
     true,
     false,
     Back::PortChange,
     BREAKS,
     {PAD_BREAK_LINE, KEY_BREAK_LINE}},
    {"LetGoWhileLostThenCommsOffAndOn",
     Away::TowerLost,
     true,
     false,
     Back::CommsOffAndOn,
     BREAKS,
     {PAD_BREAK_LINE, KEY_BREAK_LINE}},
};

INSTANTIATE_TEST_SUITE_P(Table, TowerCatchUp, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
