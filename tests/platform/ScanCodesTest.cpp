#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/ScanCodes.h"

namespace {

struct NativeCase {
    const char* key;
    std::uint32_t native; // X11/Wayland key code: evdev + 8
    int expected;
};

// Native codes as the X server reports them (xev / xdotool on a pc105 map).
const NativeCase NATIVE_CASES[] = {
    {"Escape", 9, 1},
    {"1", 10, 2},
    {"0", 19, 11},
    {"BackSpace", 22, 14},
    {"Tab", 23, 15},
    {"Return", 36, 28},
    {"Control_L", 37, 29},
    {"a", 38, 30},
    {"Shift_L", 50, 42},
    {"Shift_R", 62, 54},
    {"KP_Multiply", 63, 55},
    {"Alt_L", 64, 56},
    {"space", 65, 57},
    {"F1", 67, 59},
    {"F10", 76, 68},
    {"KP_Decimal", 91, 83},
    {"less (102nd key)", 94, 86},
    {"F11", 95, 87},
    {"F12", 96, 88},
    {"F13", 191, 100},
    {"F14", 192, 101},
    {"F15", 193, 102},
    // Keys that have no code in 1..119.
    {"no scan code", 0, SCAN_CODE_NONE},
    {"below the evdev offset", 7, SCAN_CODE_NONE},
    {"evdev 0", 8, SCAN_CODE_NONE},
    {"evdev 89 (first after F12)", 97, SCAN_CODE_NONE},
    {"KP_Enter", 104, SCAN_CODE_NONE},
    {"Control_R", 105, SCAN_CODE_NONE},
    {"Alt_R", 108, SCAN_CODE_NONE},
    {"Home", 110, SCAN_CODE_NONE},
    {"Up", 111, SCAN_CODE_NONE},
    {"Left", 113, SCAN_CODE_NONE},
    {"Right", 114, SCAN_CODE_NONE},
    {"Down", 116, SCAN_CODE_NONE},
    {"Delete", 119, SCAN_CODE_NONE},
    {"Super_L", 133, SCAN_CODE_NONE},
    {"evdev 182 (before F13)", 190, SCAN_CODE_NONE},
    {"F16", 194, SCAN_CODE_NONE},
    {"largest code", 0xFFFFFFFFu, SCAN_CODE_NONE},
};

TEST(ScanCodes, NativeCodesTranslateToTheKeyboardNumbering)
{
    for (const NativeCase& c : NATIVE_CASES)
        EXPECT_EQ(ScanCodeFromNative(c.native), c.expected) << c.key << " (native " << c.native << ")";
}

TEST(ScanCodes, NoKeyCodeIsOutsideTheScannedRange)
{
    EXPECT_GE(SCAN_CODE_NONE, 120);
}

// Over every native code an X server can send: a result is either a scanned
// key or "no key", never 0, and no two native codes share a scanned key (so
// releasing one key can never release another).
TEST(ScanCodes, EveryScannedCodeComesFromExactlyOneNativeCode)
{
    std::set<int> seen;
    for (std::uint32_t native = 0; native < 1024; ++native) {
        const int code = ScanCodeFromNative(native);
        if (code == SCAN_CODE_NONE)
            continue;
        EXPECT_GE(code, 1) << "native " << native;
        EXPECT_LE(code, 119) << "native " << native;
        EXPECT_TRUE(seen.insert(code).second) << "code " << code << " twice, native " << native;
    }
    EXPECT_EQ(seen.size(), 88u + 3u);
}

struct EffectCase {
    bool press;
    bool autoRepeat;
    bool windowActive;
    KeyEffect expected;
};

TEST(ScanCodes, KeyEventEffect)
{
    const EffectCase cases[] = {
        {true, false, true, KeyEffect::Press},
        {false, false, true, KeyEffect::Release},
        // Auto-repeat pairs while a key is held change nothing.
        {true, true, true, KeyEffect::Ignore},
        {false, true, true, KeyEffect::Ignore},
        // Foreground only: no press while another window is active.
        {true, false, false, KeyEffect::Ignore},
        {true, true, false, KeyEffect::Ignore},
        // A real release always lets go of the key.
        {false, false, false, KeyEffect::Release},
        {false, true, false, KeyEffect::Ignore},
    };
    for (const EffectCase& c : cases)
        EXPECT_EQ(KeyEventEffect(c.press, c.autoRepeat, c.windowActive), c.expected)
            << "press " << c.press << " autoRepeat " << c.autoRepeat << " active " << c.windowActive;
}

} // namespace
