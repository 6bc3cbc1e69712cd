#include "platform/SdlGamepads.h"

#include <SDL.h>

#include <cstring>

namespace {

class CSdlGamepad : public IGamepadDevice {
public:
    CSdlGamepad(SDL_Joystick* joystick, const bool& systemUpdates)
        : m_joystick(joystick), m_systemUpdates(systemUpdates)
    {
    }
    ~CSdlGamepad() override { SDL_JoystickClose(m_joystick); }
    CSdlGamepad(const CSdlGamepad&) = delete;
    CSdlGamepad& operator=(const CSdlGamepad&) = delete;

    // SDL reads every open joystick at once; values set since the last
    // update become visible only now. Once the system updates at the start
    // of each pass, one update serves every pad.
    void Poll() override
    {
        if (!m_systemUpdates)
            SDL_JoystickUpdate();
    }

    GamepadResult GetState(GamepadState& state) override
    {
        if (!m_bAcquired)
            return GamepadResult::Failed;
        if (!SDL_JoystickGetAttached(m_joystick)) {
            m_bAcquired = false;
            return GamepadResult::InputLost;
        }
        std::memset(&state, 0, sizeof state);
        const int axes = SDL_JoystickNumAxes(m_joystick);
        if (axes > 0)
            state.lX = ScaleSdlAxis(SDL_JoystickGetAxis(m_joystick, 0));
        if (axes > 1)
            state.lY = ScaleSdlAxis(SDL_JoystickGetAxis(m_joystick, 1));
        if (SDL_JoystickNumHats(m_joystick) > 0)
            ApplySdlHat(SDL_JoystickGetHat(m_joystick, 0), state);
        int buttons = SDL_JoystickNumButtons(m_joystick);
        if (buttons > static_cast<int>(sizeof state.rgbButtons))
            buttons = static_cast<int>(sizeof state.rgbButtons);
        for (int i = 0; i < buttons; ++i)
            state.rgbButtons[i] = SDL_JoystickGetButton(m_joystick, i) ? GAMEPAD_PRESSED : 0;
        return GamepadResult::Ok;
    }

    bool Acquire() override
    {
        m_bAcquired = SDL_JoystickGetAttached(m_joystick) == SDL_TRUE;
        return m_bAcquired;
    }

    void Unacquire() override { m_bAcquired = false; }

    std::string Guid() const override
    {
        char text[33] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(m_joystick), text, sizeof text);
        return text;
    }

private:
    SDL_Joystick* m_joystick;
    const bool& m_systemUpdates;
    bool m_bAcquired = false;
};

} // namespace

std::int32_t ScaleSdlAxis(int value)
{
    // Each half on its own scale, truncated toward zero: only the ends of
    // SDL's range reach the ends of ours.
    if (value >= 0)
        return static_cast<std::int32_t>(static_cast<long long>(value) * 1000 / 32767);
    return static_cast<std::int32_t>(static_cast<long long>(value) * 1000 / 32768);
}

void ApplySdlHat(std::uint8_t hat, GamepadState& state)
{
    if (hat & SDL_HAT_UP)
        state.lY = GAMEPAD_AXIS_MIN;
    else if (hat & SDL_HAT_DOWN)
        state.lY = GAMEPAD_AXIS_MAX;
    if (hat & SDL_HAT_RIGHT)
        state.lX = GAMEPAD_AXIS_MAX;
    else if (hat & SDL_HAT_LEFT)
        state.lX = GAMEPAD_AXIS_MIN;
}

CSdlGamepadSystem::~CSdlGamepadSystem()
{
    Shutdown();
}

bool CSdlGamepadSystem::Init()
{
    if (m_bInit)
        return true;
    // Pads are read whether or not one of our windows has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    // The state is read by polling; nobody drains SDL's event queue, so keep
    // joystick events out of it.
    SDL_JoystickEventState(SDL_IGNORE);
    m_bInit = true;
    return true;
}

bool CSdlGamepadSystem::EnumDevices(const EnumCallback& callback)
{
    if (!m_bInit)
        return false;
    const int count = SDL_NumJoysticks();
    if (count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        if (!callback(i, name ? name : ""))
            break;
    }
    return true;
}

std::unique_ptr<IGamepadDevice> CSdlGamepadSystem::SetUp(int index)
{
    if (!m_bInit)
        return nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick)
        return nullptr;
    // The -1000..+1000 range is applied while reading (ScaleSdlAxis).
    auto device = std::make_unique<CSdlGamepad>(joystick, m_bPassUpdates);
    if (!device->Acquire())
        return nullptr;
    return device;
}

void CSdlGamepadSystem::Shutdown()
{
    if (!m_bInit)
        return;
    m_bInit = false;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void CSdlGamepadSystem::BeginPass()
{
    m_bPassUpdates = true;
    SDL_JoystickUpdate();
}
