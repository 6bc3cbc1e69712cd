// The SDL2 gamepad backend, read through SDL virtual joysticks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/SdlGamepads.h"
#include "support/VirtualPads.h"

namespace {

// ScaleSdlAxis maps SDL's -32768..32767 onto -1000..1000 with both ends exact: 16384 gives 500,
// -32767 gives -999, and -1 and 1 both give 0.
TEST(SdlAxisScale, EndsAndCentreAreExact)
{
    struct Case {
        int sdl;
        int expected;
    };
    // -32736 still gives -999, not -1000: only -32768 itself reaches the lower end.
    const Case cases[] = {
        {-32768, -1000}, {32767, 1000}, {0, 0},       {-32767, -999}, {32766, 999},
        {-1, 0},         {1, 0},        {16384, 500}, {-16384, -500}, {-32736, -999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleSdlAxis(c.sdl), c.expected) << "SDL value " << c.sdl;
}

// Checks every input from -32767 up: the result never falls as the input rises, and every input
// strictly between the ends stays strictly inside -1000..1000.
TEST(SdlAxisScale, RisesMonotonicallyAndOnlyTheEndsReachTheEnds)
{
    int previous = ScaleSdlAxis(-32768);
    for (int v = -32767; v <= 32767; ++v) {
        const int scaled = ScaleSdlAxis(v);
        ASSERT_GE(scaled, previous) << "at " << v;
        // 32767 is left out of the bounds check because it is the top end and must reach 1000.
        if (v != 32767) {
            ASSERT_GT(scaled, -1000) << "at " << v;
            ASSERT_LT(scaled, 1000) << "at " << v;
        }
        previous = scaled;
    }
}

// A pressed hat direction sets its axis to full deflection, with up and left negative and down and
// right positive. An axis whose direction is not pressed keeps the stick's value, and a centred
// hat changes neither axis.
TEST(SdlHat, PressedDirectionGivesFullDeflectionOfItsAxis)
{
    struct Case {
        std::uint8_t hat;
        int x, y;
    };
    // The axes stand at (123, -456) before the hat is applied.
    const Case cases[] = {
        {SDL_HAT_CENTERED, 123, -456},   {SDL_HAT_UP, 123, -1000},    {SDL_HAT_DOWN, 123, 1000},
        {SDL_HAT_RIGHT, 1000, -456},     {SDL_HAT_LEFT, -1000, -456}, {SDL_HAT_RIGHTUP, 1000, -1000},
        {SDL_HAT_LEFTDOWN, -1000, 1000},
    };
    for (const Case& c : cases) {
        GamepadState state{};
        state.lX = 123;
        state.lY = -456;
        ApplySdlHat(c.hat, state);
        EXPECT_EQ(state.lX, c.x) << "hat " << int(c.hat);
        EXPECT_EQ(state.lY, c.y) << "hat " << int(c.hat);
    }
}

// Tests attach virtual pads through m_pads, then build their own CSdlGamepadSystem, and destroy
// every device before calling Shutdown.
class SdlGamepadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When the virtual pads cannot be made, GTEST_SKIP in SetUp marks the test skipped, and
        // its body does not run.
        if (!m_pads.SkipReason().empty())
            GTEST_SKIP() << m_pads.SkipReason();
    }

    // One pass as the manager runs it: the system's update, then the pad.
    GamepadState Read(IGamepadSystem& system, IGamepadDevice& device)
    {
        GamepadState state;
        // BeginPass comes before Poll because the pass's update is where new values are read; Poll
        // alone leaves them as they were, as ValuesChangeOnlyWithThePassUpdate shows.
        system.BeginPass();
        device.Poll();
        EXPECT_EQ(device.GetState(state), GamepadResult::Ok);
        return state;
    }

    zumi_test::VirtualPads m_pads;
};

// Pads are offered at indices 0 and 1 in the order attached, with their names. A callback
// returning false stops the walk after one pad, yet EnumDevices still returns true.
TEST_F(SdlGamepadsTest, EnumeratesInSdlOrderWithNames)
{
    m_pads.Attach("First Pad");
    m_pads.Attach("Second Pad");
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    std::vector<std::pair<int, std::string>> seen;
    ASSERT_TRUE(system.EnumDevices([&](int index, const char* name) {
        seen.emplace_back(index, name);
        return true;
    }));
    const std::vector<std::pair<int, std::string>> expected = {{0, "First Pad"}, {1, "Second Pad"}};
    EXPECT_EQ(seen, expected);

    seen.clear();
    ASSERT_TRUE(system.EnumDevices([&](int index, const char* name) {
        seen.emplace_back(index, name);
        return false;
    }));
    EXPECT_EQ(seen.size(), 1u) << "a false result ends the enumeration";
    system.Shutdown();
}

// DeviceId gives a 32-character string that is the same for two pads attached under one name and
// differs for a pad with another name.
TEST_F(SdlGamepadsTest, PadsOfOneModelShareTheirGuidAndOthersDiffer)
{
    m_pads.Attach("Twin Pad");
    m_pads.Attach("Twin Pad");
    m_pads.Attach("Other Pad");
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    std::vector<std::string> guids;
    for (int i = 0; i < 3; ++i) {
        guids.push_back(system.DeviceId(i));
    }
    EXPECT_EQ(guids[0].size(), 32u) << guids[0];
    EXPECT_EQ(guids[0], guids[1]);
    EXPECT_NE(guids[0], guids[2]);
    system.Shutdown();
}

TEST_F(SdlGamepadsTest, ReadsAxesButtonsAndHatAfterUpdate)
{
    const int pad = m_pads.Attach("Test Pad");
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    std::unique_ptr<IGamepadDevice> device = system.SetUp(pad);
    ASSERT_TRUE(device);

    GamepadState state = Read(system, *device);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(state.rgbButtons[i], 0) << i;

    m_pads.SetAxis(pad, 0, 32767);
    m_pads.SetAxis(pad, 1, -32768);
    m_pads.SetButton(pad, 0, true);
    m_pads.SetButton(pad, 4, true);
    m_pads.SetButton(pad, 23, true);
    // A pressed button reads 0x80 and a released one 0; the ends of the SDL range map to exactly
    // 1000 and -1000.
    state = Read(system, *device);
    EXPECT_EQ(state.lX, 1000);
    EXPECT_EQ(state.lY, -1000);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0);
    EXPECT_EQ(state.rgbButtons[4], 0x80);
    EXPECT_EQ(state.rgbButtons[23], 0x80);
    EXPECT_EQ(state.rgbButtons[24], 0) << "the pad has 24 buttons";

    // Just inside the ends, a hat overriding the stick, then the stick again.
    m_pads.SetAxis(pad, 0, -32767);
    m_pads.SetAxis(pad, 1, 32766);
    m_pads.SetButton(pad, 4, false);
    state = Read(system, *device);
    EXPECT_EQ(state.lX, -999);
    EXPECT_EQ(state.lY, 999);
    EXPECT_EQ(state.rgbButtons[4], 0);

    // The hat overrides both axes while it is held. Once it is centred, the next read shows the
    // stick values again, so the hat is applied on each read and not kept.
    m_pads.SetHat(pad, SDL_HAT_LEFTDOWN);
    state = Read(system, *device);
    EXPECT_EQ(state.lX, -1000);
    EXPECT_EQ(state.lY, 1000);

    m_pads.SetHat(pad, SDL_HAT_CENTERED);
    state = Read(system, *device);
    EXPECT_EQ(state.lX, -999);
    EXPECT_EQ(state.lY, 999);

    // The device goes before Shutdown, the order every test here keeps.
    device.reset();
    system.Shutdown();
}

// After the pad is unplugged, the first read gives InputLost and Acquire fails; the read after
// that gives Failed, so the loss is reported once.
TEST_F(SdlGamepadsTest, UnpluggedPadReportsLostInputOnceThenFails)
{
    m_pads.Attach("Leaving Pad");
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    std::unique_ptr<IGamepadDevice> device = system.SetUp(0);
    ASSERT_TRUE(device);
    Read(system, *device);

    EXPECT_TRUE(device->IsAttached());

    m_pads.DetachLast();
    GamepadState state;
    // BeginPass runs the pass's update, after which IsAttached already reports the pad gone,
    // before any Poll.
    system.BeginPass();
    EXPECT_FALSE(device->IsAttached());
    device->Poll();
    EXPECT_EQ(device->GetState(state), GamepadResult::InputLost);
    EXPECT_FALSE(device->Acquire());
    device->Poll();
    EXPECT_EQ(device->GetState(state), GamepadResult::Failed);

    device.reset();
    system.Shutdown();
}

// A read shows the values as of the pass's one update: a pad's own Poll
// does not update (one update path, in BeginPass).
TEST_F(SdlGamepadsTest, ValuesChangeOnlyWithThePassUpdate)
{
    const int pad = m_pads.Attach("Pass Pad");
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    std::unique_ptr<IGamepadDevice> device = system.SetUp(pad);
    ASSERT_TRUE(device);
    Read(system, *device);
    // The button changes without a BeginPass, so the Poll and GetState below must still show it
    // released; the full Read then shows it pressed.
    m_pads.SetButton(pad, 1, true);
    GamepadState state;
    device->Poll();
    ASSERT_EQ(device->GetState(state), GamepadResult::Ok);
    EXPECT_EQ(state.rgbButtons[1], 0) << "Poll alone must not update";
    EXPECT_EQ(Read(system, *device).rgbButtons[1], 0x80);
    device.reset();
    system.Shutdown();
}

// Pads plugged in after the enumeration are offered once each, at their
// current index; the same model plugged in again keeps its GUID.
TEST_F(SdlGamepadsTest, PadsPluggedInLaterAreOfferedOnceWithTheirGuid)
{
    m_pads.Attach("Early Pad");
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    std::vector<std::pair<int, std::string>> seen;
    const auto record = [&](int index, const char* name) {
        seen.emplace_back(index, name);
        return true;
    };
    ASSERT_TRUE(system.EnumDevices(record));
    const std::string earlyId = system.DeviceId(0);
    EXPECT_EQ(earlyId.size(), 32u) << earlyId;

    seen.clear();
    system.BeginPass();
    ASSERT_TRUE(system.EnumNewDevices(record));
    EXPECT_TRUE(seen.empty()) << "the enumerated pad is not offered again";

    m_pads.Attach("Late Pad");
    system.BeginPass();
    ASSERT_TRUE(system.EnumNewDevices(record));
    ASSERT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "Late Pad"}}));
    const std::string lateId = system.DeviceId(1);
    EXPECT_NE(lateId, earlyId);

    seen.clear();
    system.BeginPass();
    ASSERT_TRUE(system.EnumNewDevices(record));
    EXPECT_TRUE(seen.empty()) << "offered once";

    // Unplugged and plugged in again: a new SDL instance, the same GUID.
    m_pads.DetachLast();
    system.BeginPass();
    ASSERT_TRUE(system.EnumNewDevices(record));
    // Removing a pad offers nothing: this callback only reports arrivals.
    EXPECT_TRUE(seen.empty());
    m_pads.Attach("Late Pad");
    system.BeginPass();
    ASSERT_TRUE(system.EnumNewDevices(record));
    ASSERT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "Late Pad"}}));
    // The replugged pad gets the same index and the same DeviceId as before.
    EXPECT_EQ(system.DeviceId(1), lateId);
    system.Shutdown();
}

TEST_F(SdlGamepadsTest, UnacquiredPadFailsUntilAcquiredAgain)
{
    m_pads.Attach("Pad");
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    std::unique_ptr<IGamepadDevice> device = system.SetUp(0);
    ASSERT_TRUE(device);
    GamepadState state;
    // Unacquire makes GetState fail until Acquire succeeds again, with no BeginPass needed in
    // between.
    device->Unacquire();
    EXPECT_EQ(device->GetState(state), GamepadResult::Failed);
    EXPECT_TRUE(device->Acquire());
    EXPECT_EQ(device->GetState(state), GamepadResult::Ok);
    device.reset();
    system.Shutdown();
}

TEST_F(SdlGamepadsTest, SetUpOfAMissingIndexFails)
{
    CSdlGamepadSystem system;
    ASSERT_TRUE(system.Init());
    // With no pad attached, index 0 is as missing as -1, and SetUp returns nullptr for both.
    EXPECT_EQ(system.SetUp(0), nullptr);
    EXPECT_EQ(system.SetUp(-1), nullptr);
    system.Shutdown();
}

// Three systems start and stop in turn. After each Shutdown the joystick subsystem is still
// initialised and the pad is still counted, so Shutdown gives up only its own hold on SDL.
TEST_F(SdlGamepadsTest, ShutdownLeavesOtherUsersOfTheSubsystemRunning)
{
    m_pads.Attach("Shared Pad");
    for (int round = 0; round < 3; ++round) {
        CSdlGamepadSystem system;
        ASSERT_TRUE(system.Init());
        std::unique_ptr<IGamepadDevice> device = system.SetUp(0);
        ASSERT_TRUE(device) << "round " << round;
        device.reset();
        system.Shutdown();
        ASSERT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u) << "the test's own start must still count";
        ASSERT_EQ(SDL_NumJoysticks(), 1) << "round " << round;
    }
    // The pad is still readable through the test's own handle.
    m_pads.SetButton(0, 2, true);
    // SDL_JoystickUpdate refreshes SDL's joystick state so that the button set just before can be
    // read; the handle opened here is closed at the end.
    SDL_JoystickUpdate();
    SDL_Joystick* joystick = SDL_JoystickOpen(0);
    ASSERT_NE(joystick, nullptr);
    EXPECT_EQ(SDL_JoystickGetButton(joystick, 2), 1);
    SDL_JoystickClose(joystick);
}

} // namespace
