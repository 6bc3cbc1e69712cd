#include "support/VirtualPads.h"

#include <SDL.h>

#include <stdexcept>

namespace zumi_test {

VirtualPads::VirtualPads()
{
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        m_skipReason = std::string("SDL joystick subsystem cannot start: ") + SDL_GetError();
        return;
    }
    m_started = true;
    if (SDL_NumJoysticks() != 0)
        m_skipReason = "a joystick is attached to this machine; the tests need virtual ones only";
}

VirtualPads::~VirtualPads()
{
    while (!m_pads.empty())
        DetachLast();
    if (m_started)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

int VirtualPads::Attach(const std::string& name)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 4;
    desc.nbuttons = 24;
    desc.nhats = 1;
    desc.name = name.c_str();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
        throw std::runtime_error(std::string("SDL_JoystickAttachVirtualEx: ") + SDL_GetError());
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick)
        throw std::runtime_error(std::string("SDL_JoystickOpen: ") + SDL_GetError());
    m_pads.push_back(joystick);
    return static_cast<int>(m_pads.size()) - 1;
}

void VirtualPads::SetAxis(int pad, int axis, std::int16_t value)
{
    SDL_JoystickSetVirtualAxis(m_pads.at(static_cast<std::size_t>(pad)), axis, value);
}

int VirtualPads::SetButton(int pad, int button, bool pressed)
{
    return SDL_JoystickSetVirtualButton(m_pads.at(static_cast<std::size_t>(pad)), button,
                                        pressed ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualPads::SetHat(int pad, std::uint8_t hat)
{
    SDL_JoystickSetVirtualHat(m_pads.at(static_cast<std::size_t>(pad)), 0, hat);
}

void VirtualPads::DetachLast()
{
    SDL_Joystick* joystick = m_pads.back();
    m_pads.pop_back();
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
}

} // namespace zumi_test
