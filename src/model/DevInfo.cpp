#include "model/DevInfo.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "common/SharedBytes.h"
#include "model/ConfigFormat.h"
#include "platform/AtomicFile.h"
#include "platform/FileReadBuf.h"

CDevInfo::CDevInfo()
{
    std::memset(m_padMsg, 0, sizeof m_padMsg);
    std::memset(m_padBtnDown, 0, sizeof m_padBtnDown);
    std::memset(m_padDirDown, 0, sizeof m_padDirDown);
    std::memset(m_keyMsg, 0, sizeof m_keyMsg);
    std::memset(m_keyDown, 0, sizeof m_keyDown);
}

CDevInfo::~CDevInfo() = default;

namespace {

// Names by scan code, in the numbering in which the keyboard reports its keys.
// "~" marks a code without a key of its own. Codes 82..119 follow the same
// numbering as the lower codes, so that a label names the key really pressed;
// the keys that the numbering puts above 119 (keypad Enter and slash, the right
// Control and Alt, the cursor block, ...) have no slot in the tables at all.
const char* const KEY_NAMES[KEY_CODES] = {
    // 0..15
    "~", "Escape", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
    // 16..29
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Return", "Left Control",
    // 30..41
    "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "`",
    // 42..58
    "Left Shift", "\\", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/", "Right Shift", "*(Pad)", "Left Alt",
    "Space", "Caps",
    // 59..70
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Numlock", "Scroll",
    // 71..81
    "Pad 7", "Pad 8", "Pad 9", "-(Pad)", "Pad 4", "Pad 5", "Pad 6", "+(Pad)", "Pad 1", "Pad 2", "Pad 3",
    // 82..89: keypad 0 and dot, two unused codes, the extra key of 102-key boards, F11, F12, unused
    "Pad 0", ".(Pad)", "~", "~", "<>", "F11", "F12", "~",
    // 90..99
    "~", "~", "~", "~", "~", "~", "~", "~", "~", "~",
    // 100..102: F13..F15
    "F13", "F14", "F15",
    // 103..119
    "~", "~", "~", "~", "~", "~", "~", "~", "~", "~", "~", "~", "~", "~", "~", "~", "~"};

static_assert(sizeof KEY_NAMES / sizeof KEY_NAMES[0] == KEY_CODES, "one name per scan code");

} // namespace

const char* GetKeyName(int scanCode)
{
    if (scanCode < 0 || scanCode >= KEY_CODES)
        return nullptr;
    return KEY_NAMES[scanCode];
}

std::string GetControlName(int controlIndex)
{
    static const char* const DIRECTION_NAMES[PAD_DIRECTION_COUNT] = {"Up", "Down", "Right", "Left"};
    if (controlIndex >= 0 && controlIndex < PAD_DIRECTION_COUNT)
        return DIRECTION_NAMES[controlIndex];
    if (controlIndex >= PAD_DIRECTION_COUNT && controlIndex < PAD_CONTROLS)
        return "Button " + std::to_string(PadCodeToButton(controlIndex));
    return std::string();
}

namespace {

// The file image of a record's tables, read through the shared-byte helpers
// because a poll thread may be reading them at the same time. False for a
// record whose type names no format.
bool FormatConfig(const CDevInfo& info, std::string& bytes)
{
    if (info.m_nType == DEVTYPE_PAD) {
        std::uint8_t pad[PAD_MSG_SLOTS];
        CopyFromShared(pad, info.m_padMsg, PAD_MSG_SLOTS);
        bytes = FormatPadConfig(pad);
        return true;
    }
    if (info.m_nType == DEVTYPE_KEYBOARD) {
        std::uint8_t keys[KEY_MSG_SLOTS];
        CopyFromShared(keys, info.m_keyMsg, KEY_MSG_SLOTS);
        bytes = FormatKeyConfig(keys);
        return true;
    }
    return false;
}

} // namespace

int CDevInfo::ReadConfig(std::istream& in)
{
    try {
        std::streambuf* buffer = in.rdbuf();
        if (buffer == nullptr || in.fail())
            return -1;
        // The file is read into copies; the live tables change only once the
        // whole file has been read, so a failed load leaves them as they were.
        std::uint8_t pad[PAD_MSG_SLOTS] = {};
        std::uint8_t keys[KEY_MSG_SLOTS];
        const bool isPad = m_nType == DEVTYPE_PAD;
        int result;
        if (isPad) {
            result = ParsePadConfig(*buffer, pad);
        } else {
            CopyFromShared(keys, m_keyMsg, KEY_MSG_SLOTS); // a short body keeps the later slots
            result = ParseKeyConfig(*buffer, keys);
        }
        if (result != 1)
            return result;
        CopyToShared(m_padMsg, pad, PAD_MSG_SLOTS);
        if (!isPad)
            CopyToShared(m_keyMsg, keys, KEY_MSG_SLOTS);
        return 1;
    } catch (...) {
        try {
            in.setstate(std::ios_base::badbit);
        } catch (...) {
        }
        return -1;
    }
}

int CDevInfo::WriteConfig(std::ostream& out) const
{
    try {
        std::string bytes;
        if (!FormatConfig(*this, bytes))
            return -1;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        return out.good() ? 1 : -1;
    } catch (...) {
        return -1;
    }
}

int CDevInfo::LoadConfig(std::string path)
{
    try {
        CFileReadBuf file(path);
        if (!file.IsOpen())
            return -1;
        std::istream in(&file);
        return ReadConfig(in);
    } catch (...) {
        return -1;
    }
}

int CDevInfo::SaveConfig(std::string path)
{
    try {
        std::string bytes;
        if (!FormatConfig(*this, bytes))
            return -1;
        return ReplaceFileContents(path, bytes) ? 1 : -1;
    } catch (...) {
        return -1;
    }
}
