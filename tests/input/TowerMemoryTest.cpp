// test-labels: threads
// What the tower took, and the catch-up once the link is back. The rule of
// one control is a table; then the whole input core (fake pads, a fake
// keyboard, the real link with its retry thread) drives a tower node that is
// pulled out and plugged in again: the frames at the new tower must be what
// the robot still lacks, each told to the view as usual, also for a pad that was
// unplugged meanwhile and for a pad that cannot be read at the moment the
// tower is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/ControlEdge.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "support/CaptureTarget.h"
#include "support/FakeGamepads.h"
#include "support/FakeKeyboard.h"
#include "support/InputPeers.h"
#include "support/Pty.h"
#include "support/TowerNode.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::CaptureTarget;
using zumi_test::Sorted;

struct StepCase {
    const char* name;
    std::uint8_t flag;
    bool held;
    bool linkOpen;
    bool made; // the tower's last frame for the control was its make
    ControlEdge edge;
    ControlFrame catchUp;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class CatchUpRule : public ::testing::TestWithParam<StepCase> {};

TEST_P(CatchUpRule, SendsWhatTheTowerLacksBesidesTheEdge)
{
    const StepCase& c = GetParam();
    std::uint8_t flag = c.flag;
    const ControlEdge edge = NextEdge(flag, c.held, [&] { return c.linkOpen; });
    EXPECT_EQ(edge, c.edge);
    if (edge == ControlEdge::Make)
        flag = CONTROL_DOWN;
    else if (edge == ControlEdge::Break || edge == ControlEdge::Forget)
        flag = CONTROL_UP;
    EXPECT_EQ(CatchUpFrame(edge, flag, c.made), c.catchUp);
}

constexpr auto UP = CONTROL_UP;
constexpr auto DOWN = CONTROL_DOWN;
constexpr auto RELEASED = CONTROL_RELEASED;
constexpr auto NONE = ControlFrame::None;

const StepCase STEPS[] = {
    {"PressedAsTheLinkCameBack", UP, true, true, false, ControlEdge::Make, NONE},
    {"LetGoWhileAwayBreakDropped", UP, false, true, true, ControlEdge::None, ControlFrame::Break},
    {"UpAndItsBreakReachedTheTower", UP, false, true, false, ControlEdge::None, NONE},
    {"HeldThroughTheLoss", DOWN, true, true, true, ControlEdge::None, NONE},
    {"PressedWhileAwayMakeDropped", DOWN, true, true, false, ControlEdge::None, ControlFrame::Make},
    {"LetGoAsTheLinkCameBack", DOWN, false, true, true, ControlEdge::Break, NONE},
    {"ReleasedByTheLinkStillHeld", RELEASED, true, true, false, ControlEdge::Make, NONE},
    {"ReleasedByTheLinkThenLetGo", RELEASED, false, true, false, ControlEdge::Forget, NONE},
    {"ReleasedByTheLinkItsBreakDropped", RELEASED, false, true, true, ControlEdge::Forget,
     ControlFrame::Break},
    {"ReleasedAndTheLinkWentAgain", RELEASED, true, false, true, ControlEdge::None, NONE},
};

INSTANTIATE_TEST_SUITE_P(Table, CatchUpRule, ::testing::ValuesIn(STEPS),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr int KEY_W = 17;
constexpr int KEY_Q = 16;
constexpr int PAD_BUTTON_1 = 4; // control code

// Pad button 1: make 40, break 41. W: make 17, break 77. Q: make 16, break 0.
constexpr std::uint8_t PAD_MAKE = 40;
constexpr std::uint8_t PAD_BREAK = 41;
constexpr std::uint8_t W_BREAK = 77;

class TowerMemoryCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.SetNotifyTarget(&target);
        ASSERT_TRUE(link.Open(node.Path()));
        auto system = std::make_unique<CFakeGamepadSystem>();
        padA = system->AddPad("Pad A");
        pads = std::make_unique<CPadInput>(&target, &link, std::move(system));
        keyboard = std::make_unique<CKeyboardInput>(&target, &link, keys.Factory());
        StoreShared(CPadInputPeer::Record(*pads, 0).m_padMsg[PAD_BUTTON_1], PAD_MAKE);
        StoreShared(CPadInputPeer::Record(*pads, 0).m_padMsg[PAD_BUTTON_1 + PAD_BREAK_OFFSET], PAD_BREAK);
        CDevInfo* kbd = CKeyboardInputPeer::Record(*keyboard);
        StoreShared(kbd->m_keyMsg[KEY_W], static_cast<std::uint8_t>(KEY_W));
        StoreShared(kbd->m_keyMsg[KEY_BREAK_OFFSET + KEY_W], W_BREAK);
        StoreShared(kbd->m_keyMsg[KEY_Q], static_cast<std::uint8_t>(KEY_Q));
    }
    void TearDown() override
    {
        target.Close();
        pads.reset();
        keyboard.reset();
        link.Close();
    }

    std::vector<int> Frames(std::chrono::milliseconds quiet = 200ms)
    {
        return Sorted(zumi_test::FrameMessages(node.Tower().ReadAll(quiet)));
    }
    // The pad and key notifications after the first `mark` notifications of
    // any kind, in rising order (the two threads race): ("pad", control
    // code), ("key make" or "key break", scan code).
    std::vector<std::pair<std::string, int>> InputEventsSince(std::size_t mark) const
    {
        std::vector<std::pair<std::string, int>> out;
        const std::vector<NotifyEvent> all = target.Events();
        for (std::size_t i = mark; i < all.size(); ++i) {
            if (const auto* pad = std::get_if<PadEvent>(&all[i]))
                out.emplace_back("pad", pad->code);
            else if (const auto* key = std::get_if<KeyEvent>(&all[i]))
                out.emplace_back(key->make ? "key make" : "key break", key->scanCode);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void FindTower()
    {
        ASSERT_TRUE(node.PlugIn());
        ASSERT_TRUE(target.WaitFor<TowerState>(2));
        EXPECT_EQ(target.Events<TowerState>().back(), (TowerState{TowerPresence::Found, 0}));
    }

    zumi_test::TowerNode node;
    CRCXComm link;
    CaptureTarget target;
    CFakeKeyboard keys;
    std::shared_ptr<CFakeGamepad> padA;
    std::unique_ptr<CPadInput> pads;
    std::unique_ptr<CKeyboardInput> keyboard;
};

// Pad A unplugged and W let go while the tower is gone: both breaks are
// dropped then, and reach the tower it is found again, though no control
// moves at that time. Q's break is 0: nothing is owed for it.
TEST_F(TowerMemoryCore, BreaksDroppedWhileLostGoOutWhenFound)
{
    padA->SetButton(0, true);
    keys.m_state.Press(std::vector<int>{KEY_W, KEY_Q});
    ASSERT_EQ(Frames(), Sorted({KEY_Q, KEY_W, PAD_MAKE}));

    node.PullOut();
    padA->Unplug(); // its break finds the tower gone
    ASSERT_TRUE(target.WaitFor<TowerState>(1));
    keys.m_state.Release(KEY_W);
    keys.m_state.Release(KEY_Q);
    ASSERT_TRUE(target.WaitFor<KeyEvent>(4)); // the makes, then both breaks
    const std::size_t mark = target.Count();

    ASSERT_NO_FATAL_FAILURE(FindTower());
    EXPECT_EQ(Frames(), Sorted({PAD_BREAK, W_BREAK}));
    const std::vector<std::pair<std::string, int>> told{{"key break", KEY_W},
                                                        {"pad", PAD_BUTTON_1 + PAD_BREAK_OFFSET}};
    EXPECT_EQ(InputEventsSince(mark), told) << "each frame sent is told as usual";
    // Nothing is owed any more: the keyboard sleeps until a key changes.
    EXPECT_TRUE(CWakeEventPeer::WaitUntilAsleep(CKeyboardInputPeer::Wake(*keyboard), true, 3000ms));
    EXPECT_TRUE(Frames(300ms).empty());
}

// Button 1 of pad A is pressed while the tower is gone, and the pad cannot
// be read when the tower is found: the make goes out at its next good read,
// once. W, held through the loss, had its make taken: it is not sent again.
TEST_F(TowerMemoryCore, APadThatCannotBeReadCatchesUpAtItsNextGoodRead)
{
    keys.m_state.Press(KEY_W);
    ASSERT_EQ(Frames(), std::vector<int>{KEY_W});
    node.PullOut();
    padA->SetButton(0, true); // its make finds the tower gone
    ASSERT_TRUE(target.WaitFor<TowerState>(1));
    ASSERT_TRUE(target.WaitFor<PadEvent>(1));
    padA->SetResult(GamepadResult::Failed);
    ASSERT_NO_FATAL_FAILURE(FindTower());
    EXPECT_TRUE(Frames().empty());
    const std::size_t mark = target.Count();

    padA->SetResult(GamepadResult::Ok);
    EXPECT_EQ(Frames(300ms), std::vector<int>{PAD_MAKE});
    const std::vector<std::pair<std::string, int>> told{{"pad", PAD_BUTTON_1}};
    EXPECT_EQ(InputEventsSince(mark), told);
    padA->SetButton(0, false);
    keys.m_state.Release(KEY_W);
    EXPECT_EQ(Frames(), Sorted({PAD_BREAK, W_BREAK}));
}

} // namespace
