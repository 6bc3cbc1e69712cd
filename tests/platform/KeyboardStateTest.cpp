#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/WakeEvent.h"
#include "platform/KeyboardDevice.h"
#include "platform/KeyboardState.h"
#include "platform/ScanCodes.h"
#include "support/InputPeers.h"

namespace {

// The codes that are down, in ascending order.
std::vector<int> DownKeys(const CKeyboardState& state)
{
    std::uint8_t table[CKeyboardState::SIZE];
    CKeyboardStatePeer::Read(state, table);
    std::vector<int> down;
    for (int i = 0; i < static_cast<int>(CKeyboardState::SIZE); ++i) {
        if (table[i] == CKeyboardState::DOWN)
            down.push_back(i);
        else
            EXPECT_EQ(table[i], 0) << "entry " << i;
    }
    return down;
}

TEST(KeyboardState, StartsWithEveryKeyUp)
{
    CKeyboardState state;
    EXPECT_TRUE(DownKeys(state).empty());
}

TEST(KeyboardState, PressAndReleaseChangeOnlyTheirKey)
{
    CKeyboardState state;
    state.Press(30);
    state.Press(0);
    state.Press(255);
    state.Press(57);
    EXPECT_EQ(DownKeys(state), (std::vector<int>{0, 30, 57, 255}));
    state.Release(30);
    state.Release(31); // already up
    EXPECT_EQ(DownKeys(state), (std::vector<int>{0, 57, 255}));
    state.Press(57); // pressing twice keeps one key down
    EXPECT_EQ(DownKeys(state), (std::vector<int>{0, 57, 255}));
}

TEST(KeyboardState, CodesOutsideTheTableAreIgnored)
{
    CKeyboardState state;
    state.Press(40);
    for (int code : {-1, 256, SCAN_CODE_NONE, INT_MIN, INT_MAX}) {
        state.Press(code);
        state.Release(code);
    }
    EXPECT_EQ(DownKeys(state), (std::vector<int>{40}));
}

TEST(KeyboardState, ReleaseAllLetsGoOfEveryKey)
{
    CKeyboardState state;
    for (int code : {1, 42, 119, 200})
        state.Press(code);
    state.ReleaseAll();
    EXPECT_TRUE(DownKeys(state).empty());
}

// Key events as the window receives them, applied one after another; after
// each, the keys that must be down.
struct FeedStep {
    bool press;
    bool autoRepeat;
    bool active;
    std::uint32_t native;
    std::vector<int> downAfter;
};

TEST(KeyboardState, FeedingKeyEventsFromTheWindow)
{
    const std::uint32_t a = 38, space = 65, up = 111, f13 = 191;
    const FeedStep steps[] = {
        {true, false, true, a, {30}},
        // Holding A: Qt sends auto-repeat release/press pairs; A stays down.
        {false, true, true, a, {30}},
        {true, true, true, a, {30}},
        {false, true, true, a, {30}},
        {true, true, true, a, {30}},
        {true, false, true, space, {30, 57}},
        // Up has no code in 1..119: nothing the scan could see.
        {true, false, true, up, {30, 57}},
        {true, false, true, f13, {30, 57, 100}},
        // The final release of A.
        {false, false, true, a, {57, 100}},
        // A press while another window is active is not seen...
        {true, false, false, a, {57, 100}},
        // ...but a release is.
        {false, false, false, space, {100}},
        {false, false, true, f13, {}},
        // A key without a scan code.
        {true, false, true, 0, {}},
    };
    CKeyboardState state;
    int i = 0;
    for (const FeedStep& s : steps) {
        FeedKeyEvent(state, s.press, s.autoRepeat, s.active, s.native);
        EXPECT_EQ(DownKeys(state), s.downAfter) << "after step " << i;
        ++i;
    }
}

// Changes fed between reads of the poll thread, and what each Take then
// shows. In `ops`: "+k" presses k, "-k" releases it, "0" is ReleaseAll, "T"
// is a Take whose down keys come next in `takes`. `wakes` says whether the
// table set its watching event after the last operation was done.
struct TakeCase {
    const char* name;
    std::vector<std::string> ops;
    std::vector<std::vector<int>> takes;
    bool wakes;
};

TEST(KeyboardState, TakeShowsEveryPressAndReleaseOnce)
{
    const TakeCase cases[] = {
        {"nothing", {"T"}, {{}}, false},
        {"a held key", {"+30", "T", "T"}, {{30}, {30}}, false},
        {"a tap between two reads", {"+30", "-30", "T", "T", "T"}, {{30}, {}, {}}, false},
        {"a tap leaves its release for the next read", {"+30", "-30", "T"}, {{30}}, true},
        {"two taps count as one", {"+30", "-30", "+30", "-30", "T", "T"}, {{30}, {}}, false},
        {"tapped while seen down",
         {"+30", "T", "-30", "+30", "-30", "T", "T", "T"},
         {{30}, {}, {30}, {}},
         false},
        {"let go and pressed again", {"+30", "T", "-30", "+30", "T", "T"}, {{30}, {}, {30}}, false},
        {"pressed, released, pressed", {"+30", "-30", "+30", "T", "T", "T"}, {{30}, {}, {30}}, false},
        {"a tap, then focus lost", {"+30", "+40", "-30", "0", "T", "T"}, {{30, 40}, {}}, false},
        {"every code of the table", {"+0", "+255", "-0", "T", "T"}, {{0, 255}, {255}}, false},
        {"a release of a key that is up", {"T", "-30", "0"}, {{}}, false},
        {"a press wakes", {"T", "+30"}, {{}}, true},
        {"a press seen wakes nothing more", {"+30", "T"}, {{30}}, false},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKeyboardState state;
        CWakeEvent event;
        state.Watch(&event);
        std::vector<std::vector<int>> takes;
        for (const std::string& op : c.ops) {
            // Only what the last operation leaves counts for `wakes`.
            while (event.WaitFor(std::chrono::milliseconds(0))) {
            }
            if (op == "T") {
                std::uint8_t table[CKeyboardState::SIZE];
                state.Take(table);
                std::vector<int> down;
                for (int i = 0; i < static_cast<int>(CKeyboardState::SIZE); ++i)
                    if (table[i] == CKeyboardState::DOWN)
                        down.push_back(i);
                takes.push_back(down);
            } else if (op == "0") {
                state.ReleaseAll();
            } else if (op[0] == '+') {
                state.Press(std::stoi(op.substr(1)));
            } else {
                state.Release(std::stoi(op.substr(1)));
            }
        }
        EXPECT_EQ(takes, c.takes);
        EXPECT_EQ(event.WaitFor(std::chrono::milliseconds(0)), c.wakes);
        state.Unwatch(&event);
    }
}

TEST(KeyboardState, KeysPressedTogetherAreSeenTogether)
{
    CKeyboardState state;
    CWakeEvent event;
    state.Watch(&event);
    state.Press(std::vector<int>{3, 1, 300, 2});
    EXPECT_EQ(DownKeys(state), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(event.WaitFor(std::chrono::milliseconds(0)));
    EXPECT_FALSE(event.WaitFor(std::chrono::milliseconds(0)));
    // Keys that are all down already change nothing.
    state.Press(std::vector<int>{1, 2});
    EXPECT_FALSE(event.WaitFor(std::chrono::milliseconds(0)));
    state.Unwatch(&event);
}

TEST(KeyboardState, AnUnwatchedEventIsNoLongerSet)
{
    CKeyboardState state;
    CWakeEvent event;
    state.Watch(&event);
    state.Press(30);
    EXPECT_TRUE(event.WaitFor(std::chrono::milliseconds(0)));
    state.Unwatch(&event);
    state.Release(30);
    state.Press(31);
    EXPECT_FALSE(event.WaitFor(std::chrono::milliseconds(0)));
}

// The application's keyboard opens without a failure at any step and its
// reads show what the window fed into SystemKeyboard().
TEST(KeyboardState, DefaultKeyboardReadsTheSystemTable)
{
    std::unique_ptr<IKeyboardSystem> system;
    ASSERT_EQ(DefaultKeyboardSystem()(system), KBD_OK);
    ASSERT_TRUE(system);
    std::unique_ptr<IKeyboardDevice> device;
    ASSERT_EQ(system->CreateDevice(device), KBD_OK);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->SetDataFormat(), KBD_OK);
    EXPECT_EQ(device->SetCooperativeLevel(), KBD_OK);
    EXPECT_EQ(device->Acquire(), KBD_OK);

    FeedKeyEvent(SystemKeyboard(), true, false, true, 38); // A
    std::uint8_t table[KBD_STATE_SIZE];
    std::fill(std::begin(table), std::end(table), 0x55);
    EXPECT_EQ(device->GetDeviceState(table), KBD_OK);
    SystemKeyboard().ReleaseAll();
    for (int i = 0; i < KBD_STATE_SIZE; ++i)
        EXPECT_EQ(table[i], i == 30 ? 0x80 : 0) << "entry " << i;

    EXPECT_EQ(device->GetDeviceState(table), KBD_OK);
    EXPECT_EQ(table[30], 0);
    device->Unacquire();
}

} // namespace
