#pragma once

#include <cstdint>

// The keyboard numbering used throughout ZUMI: the set-1 scan codes of the
// keys without the extended prefix (1 Escape, 2..11 the digit row, 30 A,
// 57 Space, 59..68 F1..F10, 87 F11, 88 F12, 100..102 F13..F15). The message
// tables, the key names and the stored configurations are indexed by it.
// Only codes 1..119 are controls; the poll scan never looks at 0 or at 120
// and above.

// What ScanCodeFromNative gives for a key that has no code in 1..119 (the
// arrow keys, the navigation block, right Ctrl and Alt, keypad Enter, the
// Windows keys, media keys, or no scan code at all). It lies outside the
// 256-entry state table, so CKeyboardState::Press ignores it and the scan
// never sees it.
constexpr int SCAN_CODE_NONE = 256;

// Translates QKeyEvent::nativeScanCode() on X11 and Wayland, which is the
// Linux evdev key code plus 8, to the keyboard numbering:
//   evdev 1..88    -> 1..88 (the two numberings agree on these keys),
//   evdev 183..185 -> 100..102 (F13..F15),
//   anything else  -> SCAN_CODE_NONE.
// Pure; any thread.
int ScanCodeFromNative(std::uint32_t nativeScanCode);

// What one key event from the main window does to the keyboard state table.
enum class KeyEffect { Ignore, Press, Release };

// Decides what a key event means for the state table:
//   - auto-repeat events (the Release/Press pairs Qt sends while a key is
//     held) are ignored both ways, so a held key stays down;
//   - a press counts only while the main window is the active window (the
//     keyboard is read in the foreground only);
//   - a release always counts: it can only stop something, and a release
//     that arrives around a change of activation must not leave a key stuck.
// The window clears the whole table with CKeyboardState::ReleaseAll when it
// loses activation.
KeyEffect KeyEventEffect(bool press, bool autoRepeat, bool windowActive);
