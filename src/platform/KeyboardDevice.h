#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class CKeyboardState;
class CWakeEvent;

// The keyboard as the keyboard input opens and reads it. These interfaces
// keep the shape of the classic input-device API the keyboard input was
// built on (an input object that creates the keyboard device; a data format,
// a cooperative level, acquisition and a 256-byte state read), so that each
// step of opening it can fail with its own result in tests. On Linux the
// default implementation reads a CKeyboardState and every step succeeds.

// Result of a keyboard operation: 0 success, anything else a failure.
using KbdResult = std::uint32_t;
constexpr KbdResult KBD_OK = 0;
// The cooperative level was refused: a bad parameter (0x80070057) or an
// input object that was not initialised (0x80070015).
constexpr KbdResult KBDERR_INVALIDPARAM = 0x80070057u;
constexpr KbdResult KBDERR_NOTINITIALIZED = 0x80070015u;
// The device does not offer the operation (0x80004001).
constexpr KbdResult KBDERR_UNSUPPORTED = 0x80004001u;

// Bytes delivered by one state read: one per scan code 0..255, KEY_STATE_DOWN
// set for a key that is down.
constexpr int KBD_STATE_SIZE = 256;
constexpr std::uint8_t KEY_STATE_DOWN = 0x80;

// The keyboard device. Owned by the keyboard input; the device record holds
// a plain pointer to it (CDevInfo::m_pDevice).
class IKeyboardDevice {
public:
    virtual ~IKeyboardDevice();
    // Selects the 256-byte state layout.
    virtual KbdResult SetDataFormat() = 0;
    // Non-exclusive, foreground: reads see keys only while the main window is
    // active.
    virtual KbdResult SetCooperativeLevel() = 0;
    // Starts reading. Called before every state read; the result may be
    // ignored.
    virtual KbdResult Acquire() = 0;
    // Ends reading; called once before the device is destroyed.
    virtual void Unacquire() = 0;
    // Fills `state` with the key states the next pass must see (a key
    // pressed and released since the previous read reads down, then up the
    // next time). On failure `state` keeps what it held. Must not allocate:
    // it runs in the poll loop.
    virtual KbdResult GetDeviceState(std::uint8_t state[KBD_STATE_SIZE]) = 0;
    // Has `event` set whenever the key states change, and again after a read
    // that left a change for the next read; null stops it. The event must
    // outlive the registration. Anything but KBD_OK (KBDERR_UNSUPPORTED for
    // a device without change reports): the device cannot tell, and the
    // reader must poll.
    virtual KbdResult SetEventNotification(CWakeEvent* event) = 0;
};

// The input object that creates the keyboard device. Owned by the keyboard
// input and destroyed after the device.
class IKeyboardSystem {
public:
    virtual ~IKeyboardSystem();
    // Creates the system keyboard device into `device`; KBD_OK on success.
    virtual KbdResult CreateDevice(std::unique_ptr<IKeyboardDevice>& device) = 0;
};

// Creates the input object into `system`; KBD_OK on success.
using KeyboardSystemFactory = std::function<KbdResult(std::unique_ptr<IKeyboardSystem>& system)>;

// The factory whose keyboard reads `state` (which must outlive every object
// the factory creates). Every step succeeds.
KeyboardSystemFactory KeyboardSystemFor(CKeyboardState& state);

// The application's keyboard: reads SystemKeyboard().
KeyboardSystemFactory DefaultKeyboardSystem();
