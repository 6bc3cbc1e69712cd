// The device and log lines of the main view, as plain text.
#include <gtest/gtest.h>

#include <string>

#include "model/DevInfo.h"
#include "ui/LogFormat.h"

namespace {

struct PadCase {
    int code;
    std::string expected;
};

// Fixture with two devices. The pad has a distinct message in every slot. The keyboard's key table
// is filled only by the test that needs it.
class LogFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name and instance set here make up the "Gamepad X:2" prefix that every expected pad
        // line starts with.
        pad.m_nType = DEVTYPE_PAD;
        pad.m_strName = "Gamepad X";
        pad.m_nInstance = 2;
        // Distinct messages, several above 127 so a signed print would show.
        for (int i = 0; i < PAD_MSG_SLOTS; ++i)
            pad.m_padMsg[i] = static_cast<std::uint8_t>(250 - i * 3);
        kbd.m_nType = DEVTYPE_KEYBOARD;
        kbd.m_strName = "Keyboard";
        kbd.m_nInstance = 1;
    }
    CDevInfo pad;
    CDevInfo kbd;
};

// The name and instance are joined by a single colon, with nothing after the instance.
TEST_F(LogFormatTest, DeviceLineIsNameColonInstance)
{
    EXPECT_EQ(FormatDeviceLine(pad), "Gamepad X:2");
    EXPECT_EQ(FormatDeviceLine(kbd), "Keyboard:1");
}

// The cases sit at the edges of each code range: 0–3 and 24–27 are directions, and the break forms
// glue " BREAK(" to the message with no blank. 4 and 23 are the ends of the button-make range, and
// 28 and 47 the ends of the button-break range. For example, code 23 prints button 23 - 3 = 20
// with message 250 - 69 = 181.
TEST_F(LogFormatTest, DirectionLinesAsWritten)
{
    // Message of slot n is 250 - 3n.
    const PadCase cases[] = {
        {0, "Gamepad X:2:Up (250)"},           {1, "Gamepad X:2:Down (247)"},
        {2, "Gamepad X:2:Right (244)"},        {3, "Gamepad X:2:Left (241)"},
        {24, "Gamepad X:2:Up BREAK(178)"},     {25, "Gamepad X:2:Down BREAK(175)"},
        {26, "Gamepad X:2:Right BREAK(172)"},  {27, "Gamepad X:2:Left BREAK(169)"},
        {4, "Gamepad X:2:Btn 1 MAKE (238)"},   {8, "Gamepad X:2:Btn 5 MAKE (226)"},
        {23, "Gamepad X:2:Btn 20 MAKE (181)"}, {28, "Gamepad X:2:Btn 1 BREAK (166)"},
        {32, "Gamepad X:2:Btn 5 BREAK (154)"}, {47, "Gamepad X:2:Btn 20 BREAK (109)"},
    };
    // The code is streamed into the failure text so that a failing case names itself.
    for (const PadCase& c : cases)
        EXPECT_EQ(FormatPadLine(pad, c.code), c.expected) << "code " << c.code;
}

// Walks every code in turn, so that a gap or overlap between ranges fails at the exact code where
// it occurs.
TEST_F(LogFormatTest, EveryPadCodeHasItsLine)
{
    // All 48 codes: button n and its message, "MAKE"/"BREAK" followed by a blank.
    for (int code = 0; code < 48; ++code) {
        const std::string line = FormatPadLine(pad, code);
        const std::string message = "(" + std::to_string(250 - code * 3) + ")";
        // rfind with a start position of 0 matches only at the front, so this checks a prefix.
        ASSERT_EQ(line.rfind("Gamepad X:2:", 0), 0u) << line;
        // The message is the line's tail. For example, code 47 ends with "(109)", because 250 -
        // 141 = 109.
        ASSERT_EQ(line.substr(line.size() - message.size()), message) << line;
        // Make buttons are codes 4–23, numbered code - 3. Break buttons are codes 28 and up,
        // numbered code - 27. Both ranges give buttons 1–20.
        if ((code >= 4 && code <= 23)) {
            EXPECT_EQ(line, "Gamepad X:2:Btn " + std::to_string(code - 3) + " MAKE " + message);
        } else if (code >= 28) {
            EXPECT_EQ(line, "Gamepad X:2:Btn " + std::to_string(code - 27) + " BREAK " + message);
        } else {
            EXPECT_EQ(line.find("Btn"), std::string::npos) << line;
            EXPECT_EQ(line.find("MAKE"), std::string::npos) << line;
            // Among the direction codes, only 24–27 carry the glued " BREAK(" form.
            EXPECT_EQ(line.find(" BREAK(") != std::string::npos, code >= 24) << line;
        }
    }
}

TEST_F(LogFormatTest, ZeroMessageIsPrinted)
{
    // A zero message is still printed as "(0)" and not left out. Slot 8 is button 5 make.
    pad.m_padMsg[8] = 0;
    EXPECT_EQ(FormatPadLine(pad, 8), "Gamepad X:2:Btn 5 MAKE (0)");
}

// Key messages live in one table: the make message at the scan code, and the break message at
// KEY_BREAK_OFFSET plus the scan code.
TEST_F(LogFormatTest, KeyLinesUseNameAndMakeOrBreakTable)
{
    kbd.m_keyMsg[30] = 7;                      // A make
    kbd.m_keyMsg[KEY_BREAK_OFFSET + 30] = 200; // A break
    kbd.m_keyMsg[57] = 255;                    // Space make
    kbd.m_keyMsg[KEY_BREAK_OFFSET + 1] = 9;    // Escape break
    EXPECT_EQ(FormatKeyLine(kbd, 30, true), "Keyboard:1: A (7) - MAKE");
    EXPECT_EQ(FormatKeyLine(kbd, 30, false), "Keyboard:1: A (200) - BREAK");
    EXPECT_EQ(FormatKeyLine(kbd, 57, true), "Keyboard:1: Space (255) - MAKE");
    EXPECT_EQ(FormatKeyLine(kbd, 1, false), "Keyboard:1: Escape (9) - BREAK");
    // No make message was stored for Escape, and the line shows it as 0.
    EXPECT_EQ(FormatKeyLine(kbd, 1, true), "Keyboard:1: Escape (0) - MAKE");
}

// A 400-character name appears whole in both the device line and the pad line.
TEST_F(LogFormatTest, LongNamesAreKeptWhole)
{
    pad.m_strName = std::string(400, 'n');
    EXPECT_EQ(FormatDeviceLine(pad), std::string(400, 'n') + ":2");
    EXPECT_EQ(FormatPadLine(pad, 0), std::string(400, 'n') + ":2:Up (250)");
}

// Key code 500 gives an empty key name, hence the two blanks, and a message of 0. Pad code -1
// still goes through the make numbering: -1 - 3 = -4, with message 0.
TEST_F(LogFormatTest, CodesOutsideTheTablesReadNothingBeyondThem)
{
    // Never sent; the lines must not read past the tables.
    EXPECT_EQ(FormatKeyLine(kbd, 500, true), "Keyboard:1:  (0) - MAKE");
    EXPECT_EQ(FormatPadLine(pad, -1), "Gamepad X:2:Btn -4 MAKE (0)");
}

} // namespace
