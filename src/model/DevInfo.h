#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class CPadInput;
class IGamepadDevice;
class IKeyboardDevice;

constexpr int DEVTYPE_PAD = 1;
constexpr int DEVTYPE_KEYBOARD = 2;

// The controls of a gamepad, by control code: first the directions (Up,
// Down, Right, Left: codes 0..3), then the buttons (button n at code n + 3).
// A control's make message sits at its code in the table, its break message
// PAD_BREAK_OFFSET further on.
constexpr int PAD_DIRECTION_COUNT = 4;
constexpr int PAD_BUTTON_COUNT = 20;
constexpr int PAD_CONTROLS = PAD_DIRECTION_COUNT + PAD_BUTTON_COUNT;
constexpr int PAD_BREAK_OFFSET = PAD_CONTROLS;
// A gamepad file has a line for buttons 1..26 after the four direction lines;
// the table has room for the six that no pad presses, so they survive a load
// and a save.
constexpr int PAD_FILE_BUTTONS = 26;

// Control code of button `button` (1 -> 4) and back. Any integer type, so
// that a number read from a file is not narrowed before it is checked.
template <typename Int> constexpr Int PadButtonToCode(Int button)
{
    return button + (PAD_DIRECTION_COUNT - 1);
}
template <typename Int> constexpr Int PadCodeToButton(Int code)
{
    return code - (PAD_DIRECTION_COUNT - 1);
}

// Sizes of the tables below.
constexpr int PAD_MSG_SLOTS = 57;  // make at control code c, break at c + PAD_BREAK_OFFSET
constexpr int KEY_MSG_SLOTS = 240; // make at scan code k, break at 120 + k
constexpr int KEY_CODES = 120;
constexpr int KEY_BREAK_OFFSET = 120;

// The values of the pressed flags (m_padDirDown, m_padBtnDown, m_keyDown).
// Only the poll threads write them, and the user-interface thread while it
// holds them (input/PollHold.h).
constexpr std::uint8_t CONTROL_UP = 0;       // not held, or its break was sent
constexpr std::uint8_t CONTROL_DOWN = 1;     // held, and its make was sent
constexpr std::uint8_t CONTROL_RELEASED = 2; // held, but its break was sent as the link closed or moved:
                                             // its make goes out again once the link is open

// The mapping model of one input device: a gamepad or the keyboard.
// Records live inside their owners and are never copied whole.
//
// The message tables are read by the poll threads while the user-interface
// thread may rewrite them; code that can overlap with a poll reads and writes
// them through LoadShared/StoreShared (common/SharedBytes.h).
class CDevInfo {
public:
    CDevInfo();
    virtual ~CDevInfo();
    CDevInfo(const CDevInfo&) = delete;
    CDevInfo& operator=(const CDevInfo&) = delete;

    // Reads a configuration file into this record: 1 done, -1 the file cannot
    // be opened or read, -2 its first line is not this record type's.
    // On -1 and -2 the record is left exactly as it was.
    int LoadConfig(std::string path);
    // Writes this record's tables to a configuration file: 1 done, -1 failed.
    // The previous file stays intact when writing fails.
    int SaveConfig(std::string path);

    // The same over streams; the file operations are thin wrappers.
    int ReadConfig(std::istream& in);
    int WriteConfig(std::ostream& out) const;

    int m_nType = 0;
    int m_nInstance = 0;
    std::uint8_t m_padMsg[PAD_MSG_SLOTS];
    CPadInput* m_pOwner = nullptr;
    std::uint8_t m_padBtnDown[30];
    std::uint8_t m_padDirDown[PAD_DIRECTION_COUNT];
    std::uint8_t m_keyMsg[KEY_MSG_SLOTS];
    std::uint8_t m_keyDown[KEY_CODES];
    std::string m_strName;
    // A gamepad's model identifier (the gamepad library's DeviceId: SDL's GUID); empty for the keyboard.
    std::string m_strGuid;
    IKeyboardDevice* m_pDevice = nullptr;
    IGamepadDevice* m_pDevice2 = nullptr;
};

// Name of a keyboard scan code: a constant string for 0..119 ("~" for a code
// without a key), null from 120 on and for negative codes.
const char* GetKeyName(int scanCode);

// Name of a gamepad control index 0..23 as the mapping dialog shows it:
// "Up", "Down", "Right", "Left", "Button 1".."Button 20"; empty otherwise.
std::string GetControlName(int controlIndex);
