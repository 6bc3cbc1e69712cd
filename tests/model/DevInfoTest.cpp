/*
 * Checks that a new CDevInfo starts with all its tables zeroed and an empty name. Also checks that
 * GetKeyName gives "~" for codes without a name and null outside the table, and that
 * GetControlName names controls 0 to 23 and gives "" for any other value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "model/DevInfo.h"

namespace {

// True for a count of 0.
bool AllZero(const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(DevInfo, NewRecordIsEmpty)
{
    // Construct over dirty memory so that zeroing is really the constructor's work.
    alignas(CDevInfo) unsigned char storage[sizeof(CDevInfo)];
    std::memset(storage, 0xA5, sizeof storage);
    // Placement new over the 0xA5 bytes, so the object must be ended by the explicit destructor
    // call below rather than by delete.
    CDevInfo* info = new (storage) CDevInfo;
    EXPECT_TRUE(AllZero(info->m_padMsg, sizeof info->m_padMsg));
    EXPECT_TRUE(AllZero(info->m_padBtnDown, sizeof info->m_padBtnDown));
    EXPECT_TRUE(AllZero(info->m_padDirDown, sizeof info->m_padDirDown));
    EXPECT_TRUE(AllZero(info->m_keyMsg, sizeof info->m_keyMsg));
    EXPECT_TRUE(AllZero(info->m_keyDown, sizeof info->m_keyDown));
    EXPECT_TRUE(info->m_strName.empty());
    info->~CDevInfo();
}

TEST(DevInfo, KeyNameTable)
{
    struct Case {
        int code;
        const char* name; // null: no entry
    };
    const Case cases[] = {
        {0, "~"},
        {1, "Escape"},
        {2, "1"},
        {11, "0"},
        {14, "Backspace"},
        {28, "Return"},
        {29, "Left Control"},
        {40, "'"},
        {41, "`"},
        {43, "\\"},
        {55, "*(Pad)"},
        {58, "Caps"},
        {59, "F1"},
        {68, "F10"},
        {69, "Numlock"},
        {70, "Scroll"},
        {74, "-(Pad)"},
        {78, "+(Pad)"},
        {81, "Pad 3"},
        {82, "Pad 0"},
        {83, ".(Pad)"},
        {84, "~"},
        {85, "~"},
        {86, "<>"},
        {87, "F11"},
        {88, "F12"},
        {89, "~"},
        {99, "~"},
        {100, "F13"},
        {101, "F14"},
        {102, "F15"},
        {103, "~"},
        {119, "~"},
        {120, nullptr},
        {255, nullptr},
        {-1, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = GetKeyName(c.code);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.code;
        else
            EXPECT_STREQ(name, c.name) << c.code;
    }
    // Only the listed codes above 81 carry a name of their own.
    int named = 0;
    // Building a std::string from each result relies on every code below KEY_CODES having a
    // non-null name. The eight named codes are 82, 83, 86, 87, 88, 100, 101 and 102.
    for (int code = 82; code < KEY_CODES; ++code)
        named += std::string(GetKeyName(code)) != "~";
    EXPECT_EQ(named, 8);
}

TEST(DevInfo, ControlNames)
{
    // Controls from 4 on are buttons numbered from 1, so 13 gives "Button 10"; 24, -1 and 56 lie
    // outside and give "".
    const std::pair<int, const char*> cases[] = {
        {0, "Up"},         {1, "Down"},       {2, "Right"}, {3, "Left"}, {4, "Button 1"},
        {13, "Button 10"}, {23, "Button 20"}, {24, ""},     {-1, ""},    {56, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetControlName(c.first), c.second) << c.first;
}

} // namespace
