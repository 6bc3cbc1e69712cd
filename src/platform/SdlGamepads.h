#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/GamepadSystem.h"

// The gamepads through SDL2's joystick API (not the game-controller layer,
// which would hide pads it has no mapping for and ignores plain hats).
//
// Only the joystick subsystem is started, so no display is needed, and pads
// are read while the application is in the background. SDL counts the
// starts of a subsystem, so several systems, or a test that starts the
// joystick subsystem itself, can live side by side: each Shutdown undoes
// only its own Init.
//
// Reading: axis 0 is X, axis 1 is Y (scaled by ScaleSdlAxis); the first hat,
// when pressed in a direction, overrides that axis with its full deflection
// (many pads report their D-pad only as a hat); buttons 0..31 map to
// rgbButtons[0..31]. SDL reads every open pad at once: BeginPass does that
// one SDL_JoystickUpdate per pass, and a pad's Poll does nothing, so a read
// shows the values as of the last BeginPass.
//
// Plugging: SDL_JoystickUpdate also notices pads plugged in and unplugged.
// An unplugged pad reads IsAttached() false, reads InputLost once and cannot
// be acquired again; it then reads Failed. A pad plugged in (again or for
// the first time) has a new SDL instance and is offered by EnumNewDevices;
// its DeviceId is its SDL GUID, which the same model keeps.
class CSdlGamepadSystem : public IGamepadSystem {
public:
    CSdlGamepadSystem() = default;
    ~CSdlGamepadSystem() override;
    CSdlGamepadSystem(const CSdlGamepadSystem&) = delete;
    CSdlGamepadSystem& operator=(const CSdlGamepadSystem&) = delete;

    bool Init() override;
    bool EnumDevices(const EnumCallback& callback) override;
    std::unique_ptr<IGamepadDevice> SetUp(int index) override;
    void Shutdown() override;
    // One SDL_JoystickUpdate for all pads.
    void BeginPass() override;
    bool EnumNewDevices(const EnumCallback& callback) override;
    // The SDL GUID as 32 hex digits.
    std::string DeviceId(int index) override;

private:
    // Calls `callback` in SDL's order for every attached pad (`all`) or for
    // those not offered before, and remembers them as offered.
    bool Offer(const EnumCallback& callback, bool all);

    bool m_bInit = false;
    // SDL instance ids of the attached pads already offered.
    std::vector<std::int32_t> m_offered;
};

// SDL's axis value -32768..32767 on the -1000..+1000 scale: both ends map
// exactly onto -1000 and +1000, 0 onto 0, and no other value reaches an end.
std::int32_t ScaleSdlAxis(int value);

// Applies an SDL hat position (SDL_HAT_* bits) to a state: up gives lY =
// -1000, down +1000, right lX = +1000, left -1000; an axis whose direction
// the hat does not press keeps its value.
void ApplySdlHat(std::uint8_t hat, GamepadState& state);
