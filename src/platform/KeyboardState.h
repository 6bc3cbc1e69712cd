#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The up/down state of the keyboard, indexed by the keyboard numbering
// (platform/ScanCodes.h): one entry per code 0..255, 0x80 meaning down.
//
// It stands where the system keyboard's device state used to be. The main
// window feeds it from its key events (Press/Release on the user-interface
// thread, only while it is the active window, and ReleaseAll when it loses
// activation); the keyboard poll thread reads it with Read. Every entry is an
// atomic byte, so a reader sees each key old or new, never torn.
class CKeyboardState {
public:
    static constexpr std::size_t SIZE = 256;
    static constexpr std::uint8_t DOWN = 0x80;

    CKeyboardState();
    CKeyboardState(const CKeyboardState&) = delete;
    CKeyboardState& operator=(const CKeyboardState&) = delete;

    // Marks the key down / up. Codes outside 0..255 are ignored.
    void Press(int code);
    void Release(int code);
    // Marks every key up: the keys held when the window lost activation will
    // never be seen released, so the next poll pass reports their breaks.
    void ReleaseAll();
    // Copies the whole table.
    void Read(std::uint8_t out[SIZE]) const;

private:
    std::atomic<std::uint8_t> m_keys[SIZE];
};

// The table the application's main window feeds and the keyboard input reads.
CKeyboardState& SystemKeyboard();

// Applies one key event of the main window to `state`: the event's native
// scan code is translated with ScanCodeFromNative, and KeyEventEffect
// decides whether it presses, releases or is ignored (auto-repeat; presses
// while the window is not active). Keys outside 1..119 land outside the
// scanned range or are dropped. The window calls this for every key press
// and release it receives, and state.ReleaseAll() when it loses activation.
void FeedKeyEvent(CKeyboardState& state, bool press, bool autoRepeat, bool windowActive,
                  std::uint32_t nativeScanCode);
