#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _SDL_Joystick;

namespace zumi_test {

// SDL virtual joysticks for gamepad tests, with no display and no hardware.
//
// The constructor starts SDL's joystick subsystem for the test, so pads can
// be attached before the code under test starts it again (SDL counts the
// starts); the destructor closes and detaches every pad it attached and
// stops the subsystem once. Values set on a pad become visible to readers at
// their next SDL_JoystickUpdate().
class VirtualPads {
public:
    VirtualPads();
    ~VirtualPads();
    VirtualPads(const VirtualPads&) = delete;
    VirtualPads& operator=(const VirtualPads&) = delete;

    // Empty when the tests can run; otherwise why not (SDL cannot start, or
    // a real joystick is attached and would disturb the enumeration order).
    const std::string& SkipReason() const { return m_skipReason; }
    // Whether SDL's joystick subsystem started (pads can be attached).
    bool Started() const { return m_started; }
    // How many pads are attached.
    int Count() const { return static_cast<int>(m_pads.size()); }

    // Attaches a pad with 4 axes, 24 buttons and 1 hat; returns its number
    // 0.., which is also its SDL device index while no real pad is attached.
    int Attach(const std::string& name);
    void SetAxis(int pad, int axis, std::int16_t value);
    // Button 0 is "Button 1". Returns SDL's result (0 on success).
    int SetButton(int pad, int button, bool pressed);
    // SDL_HAT_* bits.
    void SetHat(int pad, std::uint8_t hat);
    // Detaches the last attached pad (as if unplugged).
    void DetachLast();

private:
    bool m_started = false;
    std::string m_skipReason;
    std::vector<_SDL_Joystick*> m_pads;
};

} // namespace zumi_test
