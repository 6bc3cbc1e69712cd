#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/KeyboardDevice.h"

class CWakeEvent;

// The up/down state of the keyboard, indexed by the keyboard numbering
// (platform/ScanCodes.h): one entry per code 0..255, 0x80 meaning down.
//
// It stands where the system keyboard's device state used to be. The main
// window feeds it from its key events (Press/Release on the user-interface
// thread, only while it is the active window, and ReleaseAll when it loses
// activation); the keyboard poll thread reads it with Take once per pass and
// sleeps on a wake event that the table sets whenever a key changes.
//
// The table remembers for each key whether it went down and whether it went
// up since the last Take, so a tap that is over before the next pass is
// still seen: Take reports it down, and the following Take up. All members
// may be called from any thread; a short lock guards the table.
class CKeyboardState {
public:
    static constexpr std::size_t SIZE = 256;
    static constexpr std::uint8_t DOWN = KEY_STATE_DOWN;

    CKeyboardState();
    CKeyboardState(const CKeyboardState&) = delete;
    CKeyboardState& operator=(const CKeyboardState&) = delete;

    // Marks the key down / up and sets the watching events when that changes
    // the key. Codes outside 0..255 are ignored.
    void Press(int code);
    void Release(int code);
    // Marks all of `codes` down at once: a read sees all of them or none,
    // and the watching events are set once.
    void Press(const std::vector<int>& codes);
    // Marks every key up: the keys held when the window lost activation will
    // never be seen released, so the next poll pass reports their breaks.
    void ReleaseAll();
    // Copies the table as the next poll pass must see it: each key moves one
    // step from what the previous Take reported towards its state now, so a
    // press and a release that both came since then read down now and up
    // the next time (more taps of one key in between count as one). When
    // such a step is left over, the watching events are set again, so the
    // next pass follows at once. Meant for one reader, the poll thread.
    void Take(std::uint8_t out[SIZE]);

    // Has `event` set whenever a key changes, until Unwatch. The event must
    // stay alive until Unwatch has returned.
    void Watch(CWakeEvent* event);
    void Unwatch(CWakeEvent* event);

private:
    // Tests read the table whole through this peer (tests/support).
    friend class CKeyboardStatePeer;

    // Copies the whole table as it is now.
    void Read(std::uint8_t out[SIZE]) const;
    // Marks the key down; false when it was down already.
    bool PressLocked(int code);
    void SignalLocked();

    mutable std::mutex m_lock;
    std::uint8_t m_keys[SIZE];     // DOWN or 0: the state now
    std::uint8_t m_reported[SIZE]; // DOWN or 0: what the last Take gave
    bool m_wentDown[SIZE];         // pressed since the last Take reported it
    bool m_wentUp[SIZE];           // released since the last Take reported it
    std::vector<CWakeEvent*> m_watchers;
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
