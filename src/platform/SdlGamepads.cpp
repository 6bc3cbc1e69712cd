#include "platform/SdlGamepads.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {

class CSdlGamepad : public IGamepadDevice {
public:
    explicit CSdlGamepad(SDL_Joystick* joystick) : m_joystick(joystick) {}
    ~CSdlGamepad() override { SDL_JoystickClose(m_joystick); }
    CSdlGamepad(const CSdlGamepad&) = delete;
    CSdlGamepad& operator=(const CSdlGamepad&) = delete;

    // SDL reads every open joystick at once, in the system's BeginPass.
    void Poll() override {}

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

    bool IsAttached() override { return SDL_JoystickGetAttached(m_joystick) == SDL_TRUE; }

private:
    SDL_Joystick* m_joystick;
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
    // The joystick subsystem starts SDL's events, whose SIGINT and SIGTERM
    // handlers would only queue a quit event nobody reads; the program
    // handles those signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
    return Offer(callback, true);
}

bool CSdlGamepadSystem::EnumNewDevices(const EnumCallback& callback)
{
    return Offer(callback, false);
}

bool CSdlGamepadSystem::Offer(const EnumCallback& callback, bool all)
{
    if (!m_bInit)
        return false;
    const int count = SDL_NumJoysticks();
    if (count < 0)
        return false;
    // The pads attached now, first, so that the list of offered pads keeps
    // only those still attached: the callback may change SDL's list.
    std::vector<SDL_JoystickID> attached;
    attached.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        attached.push_back(SDL_JoystickGetDeviceInstanceID(i));
    std::vector<SDL_JoystickID> offered;
    for (SDL_JoystickID id : attached)
        if (std::find(m_offered.begin(), m_offered.end(), id) != m_offered.end())
            offered.push_back(id);
    m_offered = std::move(offered);

    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID id = attached[static_cast<std::size_t>(i)];
        const bool known = std::find(m_offered.begin(), m_offered.end(), id) != m_offered.end();
        if (known && !all)
            continue;
        if (!known)
            m_offered.push_back(id);
        const char* name = SDL_JoystickNameForIndex(i);
        if (!callback(i, name ? name : ""))
            break;
    }
    return true;
}

std::string CSdlGamepadSystem::DeviceId(int index)
{
    char text[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
    return text;
}

std::unique_ptr<IGamepadDevice> CSdlGamepadSystem::SetUp(int index)
{
    if (!m_bInit)
        return nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick)
        return nullptr;
    // The -1000..+1000 range is applied while reading (ScaleSdlAxis).
    auto device = std::make_unique<CSdlGamepad>(joystick);
    if (!device->Acquire())
        return nullptr;
    return device;
}

void CSdlGamepadSystem::Shutdown()
{
    if (!m_bInit)
        return;
    m_bInit = false;
    m_offered.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void CSdlGamepadSystem::BeginPass()
{
    SDL_JoystickUpdate();
}
