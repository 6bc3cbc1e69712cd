#pragma once

#include <cstdint>
#include <string>

// What one read of a gamepad gives: the X and Y axes, each -1000..+1000 with
// both ends reached exactly at full deflection, and 32 buttons where the bit
// 0x80 means pressed. Buttons the pad does not have read 0.
struct GamepadState {
    std::int32_t lX;
    std::int32_t lY;
    std::uint8_t rgbButtons[32];
};

constexpr std::uint8_t GAMEPAD_PRESSED = 0x80;
constexpr std::int32_t GAMEPAD_AXIS_MIN = -1000;
constexpr std::int32_t GAMEPAD_AXIS_MAX = 1000;

// Result of a state read.
enum class GamepadResult {
    Ok,        // the state was filled
    InputLost, // acquisition was lost (the pad went away); the caller may try Acquire
    Failed,    // any other failure, for example the pad is not acquired
};

// One opened, set-up gamepad. Poll, GetState and IsAttached run on the
// gamepad poll thread; Acquire also runs there (to recover from InputLost)
// and on the thread that sets the pad up. Unacquire runs only after the poll
// thread has ended. Destroying the object releases the pad: on the poll
// thread for a pad that was unplugged, otherwise after that thread has ended.
class IGamepadDevice {
public:
    virtual ~IGamepadDevice() = default;

    // Brings the pad's state up to date; the result is of no interest.
    virtual void Poll() = 0;
    // Reads the state. Leaves `state` unspecified unless the result is Ok.
    virtual GamepadResult GetState(GamepadState& state) = 0;
    // Starts reading; true when the pad is now acquired.
    virtual bool Acquire() = 0;
    // Ends reading; GetState then fails until the next Acquire.
    virtual void Unacquire() = 0;
    // False once the pad has been unplugged (as of the library's last
    // update); it never comes back through this object. A pad plugged in
    // again is a new device.
    virtual bool IsAttached() = 0;
};
