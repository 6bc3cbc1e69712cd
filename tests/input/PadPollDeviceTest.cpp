// The gamepad poll step on the fake pad and on an SDL virtual pad, with the
// link on a pty.
// test-labels: threads
// (each fixture's record needs a manager as its owner, and a manager runs a
// poll thread, here over no pads at all)
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <variant>
#include <vector>

#include "common/SharedBytes.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "model/PadOwner.h"
#include "platform/SdlGamepads.h"
#include "support/CaptureTarget.h"
#include "support/FakeGamepads.h"
#include "support/Pty.h"
#include "support/VirtualPads.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zumi_test::CaptureTarget;

// Message of slot s in the fixture's table: 100 + s, except the slots the
// test sets to 0.
std::uint8_t MessageOf(int slot)
{
    return static_cast<std::uint8_t>(100 + slot);
}

class PadPollDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager = std::make_unique<CPadInput>(&m_target, &m_link, std::make_unique<CFakeGamepadSystem>());
        for (int s = 0; s < PAD_MSG_SLOTS; ++s)
            StoreShared(m_record.m_padMsg[s], MessageOf(s));
        m_record.m_nType = DEVTYPE_PAD;
        m_record.m_nInstance = 1;
        m_record.m_pOwner = m_manager.get();
        m_record.m_pDevice2 = &m_pad;
        ASSERT_TRUE(m_link.Open(m_pty.SlavePath()));
    }

    void TearDown() override
    {
        m_target.Close();
        m_manager.reset();
        m_link.Close();
    }

    // Runs one poll and returns the control codes it notified, checking that
    // each notification is a PadEvent for the record.
    std::vector<int> Poll()
    {
        m_target.Clear();
        PollDevice(&m_record, &m_link);
        std::vector<int> codes;
        for (const NotifyEvent& e : m_target.Events()) {
            const auto* pad = std::get_if<PadEvent>(&e);
            EXPECT_NE(pad, nullptr) << "not a pad event";
            if (pad == nullptr)
                continue;
            EXPECT_EQ(pad->device, &m_record);
            codes.push_back(pad->code);
        }
        return codes;
    }

    // The frames that the codes must have written, in order.
    Bytes FramesFor(const std::vector<int>& codes)
    {
        Bytes out;
        for (int code : codes) {
            const std::uint8_t m = LoadShared(m_record.m_padMsg[code]);
            if (m != 0) {
                const Bytes f = zumi_test::ExpectedFrame(m);
                out.insert(out.end(), f.begin(), f.end());
            }
        }
        return out;
    }

    CaptureTarget m_target;
    zumi_test::Pty m_pty;
    CRCXComm m_link;
    std::unique_ptr<CPadInput> m_manager;
    CDevInfo m_record;
    CFakeGamepad m_pad;
};

struct Step {
    std::int32_t x;
    std::int32_t y;
    std::vector<int> buttons; // indices into rgbButtons that read 0x80
    std::vector<int> codes;   // control codes notified by this poll, in order
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST_F(PadPollDeviceTest, SequencesOfStatesGiveExactEventsAndFrames)
{
    const Scenario scenarios[] = {
        {"just inside the ends holds nothing", {{999, -999, {}, {}}, {-999, 999, {}, {}}, {0, 0, {}, {}}}},
        {"Up then Down: Up break before Down make", {{0, -1000, {}, {0}}, {0, 1000, {}, {24, 1}}}},
        {"Down then Up: Up make before Down break", {{0, 1000, {}, {1}}, {0, -1000, {}, {0, 25}}}},
        {"Right then Left, then back",
         {{1000, 0, {}, {2}}, {-1000, 0, {}, {26, 3}}, {1000, 0, {}, {2, 27}}, {999, 0, {}, {26}}}},
        {"held over many polls gives one make and one break",
         {{0, 0, {4}, {8}}, {0, 0, {4}, {}}, {0, 0, {4}, {}}, {0, 0, {4}, {}}, {0, 0, {}, {32}}}},
        {"directions first, then buttons in rising order",
         {{-1000, -1000, {19, 0, 7}, {0, 3, 4, 11, 23}}, {0, 0, {}, {24, 27, 28, 35, 47}}}},
        {"buttons 21 and above are silent", {{0, 0, {20, 21, 25, 31}, {}}, {0, 0, {}, {}}}},
        {"a corner holds two directions", {{1000, 1000, {}, {1, 2}}, {0, 0, {}, {25, 26}}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A fresh record state per scenario.
        for (auto& f : m_record.m_padDirDown)
            f = 0;
        for (auto& f : m_record.m_padBtnDown)
            f = 0;
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            m_pad.SetAxes(step.x, step.y);
            for (int b = 0; b < 32; ++b)
                m_pad.SetButton(b, false);
            for (int b : step.buttons)
                m_pad.SetButton(b, true);
            EXPECT_EQ(Poll(), step.codes);
            EXPECT_EQ(m_pty.ReadAll(std::chrono::milliseconds(20)), FramesFor(step.codes));
        }
    }
}

TEST_F(PadPollDeviceTest, OnlyTheHighBitOfAButtonCounts)
{
    const struct {
        std::uint8_t byte;
        std::vector<int> codes;
    } steps[] = {{0x7F, {}}, {0x80, {4}}, {0xFF, {}}, {0x81, {}}, {0x01, {28}}, {0x00, {}}};
    for (const auto& step : steps) {
        m_pad.SetButtonByte(0, step.byte);
        EXPECT_EQ(Poll(), step.codes) << "byte " << int(step.byte);
    }
}

TEST_F(PadPollDeviceTest, ZeroMessageStillNotifiesButWritesNoFrame)
{
    StoreShared(m_record.m_padMsg[5], 0);  // Button 2 make
    StoreShared(m_record.m_padMsg[24], 0); // Up break
    m_pad.SetButton(1, true);
    EXPECT_EQ(Poll(), (std::vector<int>{5}));
    EXPECT_TRUE(m_pty.ReadAll(std::chrono::milliseconds(50)).empty());
    m_pad.SetButton(1, false);
    EXPECT_EQ(Poll(), (std::vector<int>{29}));
    EXPECT_EQ(m_pty.ReadAll(std::chrono::milliseconds(50)), zumi_test::ExpectedFrame(MessageOf(29)));

    m_pad.SetAxes(0, -1000);
    EXPECT_EQ(Poll(), (std::vector<int>{0}));
    m_pad.SetAxes(0, 0);
    EXPECT_EQ(Poll(), (std::vector<int>{24}));
    EXPECT_EQ(m_pty.ReadAll(std::chrono::milliseconds(50)), zumi_test::ExpectedFrame(MessageOf(0)));
}

TEST_F(PadPollDeviceTest, MessageChangedBetweenPollsIsTheOneSent)
{
    m_pad.SetButton(2, true);
    Poll();
    EXPECT_EQ(m_pty.ReadAll(std::chrono::milliseconds(20)), zumi_test::ExpectedFrame(MessageOf(6)));
    StoreShared(m_record.m_padMsg[30], 7);
    m_pad.SetButton(2, false);
    Poll();
    EXPECT_EQ(m_pty.ReadAll(std::chrono::milliseconds(20)), zumi_test::ExpectedFrame(7));
}

TEST_F(PadPollDeviceTest, LostInputReacquiresOncePerPollAndComparesNothing)
{
    m_pad.SetButton(3, true);
    m_pad.SetAxes(1000, 0);
    EXPECT_EQ(Poll(), (std::vector<int>{2, 7}));
    m_pty.ReadAll(std::chrono::milliseconds(20));
    const int acquiresBefore = m_pad.AcquireCount();

    m_pad.SetResult(GamepadResult::InputLost);
    m_pad.SetButton(3, false);
    m_pad.SetAxes(0, -1000);
    for (int poll = 1; poll <= 3; ++poll) {
        EXPECT_TRUE(Poll().empty());
        EXPECT_EQ(m_pad.AcquireCount(), acquiresBefore + poll);
    }
    EXPECT_EQ(m_record.m_padBtnDown[3], 1);
    EXPECT_EQ(m_record.m_padDirDown[2], 1);
    EXPECT_EQ(m_record.m_padDirDown[0], 0);
    EXPECT_TRUE(m_pty.ReadAll(std::chrono::milliseconds(50)).empty());

    // Once reads work again, what changed meanwhile shows as one event each.
    m_pad.SetResult(GamepadResult::Ok);
    EXPECT_EQ(Poll(), (std::vector<int>{0, 26, 31}));
    EXPECT_EQ(m_pad.AcquireCount(), acquiresBefore + 3);
}

TEST_F(PadPollDeviceTest, OtherReadFailureDoesNothing)
{
    m_pad.SetButton(0, true);
    EXPECT_EQ(Poll(), (std::vector<int>{4}));
    m_pty.ReadAll(std::chrono::milliseconds(20));
    const int acquiresBefore = m_pad.AcquireCount();
    const int pollsBefore = m_pad.PollCount();

    m_pad.SetResult(GamepadResult::Failed);
    m_pad.SetButton(0, false);
    m_pad.SetButton(1, true);
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_TRUE(Poll().empty());
    EXPECT_EQ(m_pad.AcquireCount(), acquiresBefore);
    EXPECT_EQ(m_pad.PollCount(), pollsBefore + 3) << "each poll still asks the pad first";
    EXPECT_EQ(m_record.m_padBtnDown[0], 1);
    EXPECT_EQ(m_record.m_padBtnDown[1], 0);
    EXPECT_TRUE(m_pty.ReadAll(std::chrono::milliseconds(50)).empty());
}

TEST_F(PadPollDeviceTest, ClosedLinkStillNotifies)
{
    m_link.Close();
    m_pad.SetButton(0, true);
    m_pad.SetAxes(-1000, 0);
    EXPECT_EQ(Poll(), (std::vector<int>{3, 4}));
    m_pad.SetButton(0, false);
    EXPECT_EQ(Poll(), (std::vector<int>{28}));
    EXPECT_TRUE(m_pty.ReadAll(std::chrono::milliseconds(50)).empty());
}

// Records, at each make or break the poll tells its record's owner of,
// whether the frame had already reached the tower and what the record's
// pressed flag said.
class OrderOwner : public IPadOwner {
public:
    OrderOwner(zumi_test::Pty& pty, CDevInfo& record) : m_pty(pty), m_record(record) {}
    void PadEventSent(CDevInfo*, int code) override
    {
        const int index = code % PAD_BREAK_OFFSET;
        seen.push_back(
            {code, m_pty.Read(9, std::chrono::milliseconds(500)), m_record.m_padBtnDown[index - 4]});
    }
    struct Seen {
        int code;
        Bytes frame;
        int flag;
    };
    std::vector<Seen> seen;

private:
    zumi_test::Pty& m_pty;
    CDevInfo& m_record;
};

// The one edge rule of pads and keys: the flag is set first, then the frame
// goes out, then the owner hears of it; for a make as for a break.
TEST_F(PadPollDeviceTest, FlagIsSetBeforeTheFrameThenTheOwnerHears)
{
    OrderOwner order(m_pty, m_record);
    m_record.m_pOwner = &order;
    m_pad.SetButton(9, true);
    PollDevice(&m_record, &m_link);
    m_pad.SetButton(9, false);
    PollDevice(&m_record, &m_link);
    m_record.m_pOwner = m_manager.get();
    ASSERT_EQ(order.seen.size(), 2u);
    EXPECT_EQ(order.seen[0].code, 13);
    EXPECT_EQ(order.seen[0].frame, zumi_test::ExpectedFrame(MessageOf(13)));
    EXPECT_EQ(order.seen[0].flag, CONTROL_DOWN) << "the make flag is set before sending";
    EXPECT_EQ(order.seen[1].code, 37);
    EXPECT_EQ(order.seen[1].frame, zumi_test::ExpectedFrame(MessageOf(37)));
    EXPECT_EQ(order.seen[1].flag, CONTROL_UP) << "the break flag is cleared before sending";
    EXPECT_EQ(m_record.m_padBtnDown[9], CONTROL_UP);
}

// The poll step reading an SDL virtual pad through the SDL backend: the D-pad
// hat and a button become events and frames.
TEST_F(PadPollDeviceTest, ThroughTheSdlBackend)
{
    zumi_test::VirtualPads pads;
    if (!pads.SkipReason().empty())
        GTEST_SKIP() << pads.SkipReason();
    const int pad = pads.Attach("Poll Pad");
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    std::unique_ptr<IGamepadDevice> device = system.SetUp(pad);
    ASSERT_TRUE(device);
    m_record.m_pDevice2 = device.get();

    // Each poll follows the pass's one update, as in the manager.
    system.BeginPass();
    EXPECT_TRUE(Poll().empty());
    pads.SetHat(pad, SDL_HAT_UP);
    pads.SetButton(pad, 4, true);
    pads.SetAxis(pad, 0, -32767); // not yet Left
    system.BeginPass();
    EXPECT_EQ(Poll(), (std::vector<int>{0, 8}));
    EXPECT_EQ(m_pty.ReadAll(std::chrono::milliseconds(50)), FramesFor({0, 8}));

    pads.SetHat(pad, SDL_HAT_CENTERED);
    pads.SetButton(pad, 4, false);
    pads.SetAxis(pad, 0, -32768);
    system.BeginPass();
    EXPECT_EQ(Poll(), (std::vector<int>{24, 3, 32}));
    EXPECT_EQ(m_pty.ReadAll(std::chrono::milliseconds(50)), FramesFor({24, 3, 32}));

    m_record.m_pDevice2 = &m_pad;
    device->Unacquire();
    device.reset();
    system.Shutdown();
}

} // namespace
