#pragma once

#include "link/RCXPacket.h"

#include <cstdint>

// The sending side of the toggle bit (link/RCXPacket.h): Next gives the
// opcode to send, flipping the toggle bit when it equals the opcode byte sent last,
// as the brick expects of a new request. A retry resends the bytes it already
// has and does not call Next. One instance per link; one thread at a time.
class CRCXToggle {
public:
    std::uint8_t Next(std::uint8_t opcode)
    {
        if (m_last >= 0 && opcode == m_last)
            opcode = static_cast<std::uint8_t>(opcode ^ RCX_TOGGLE_BIT);
        m_last = opcode;
        return opcode;
    }
    // Forgets the last opcode, as after opening the port again.
    void Reset() { m_last = -1; }

private:
    int m_last = -1;
};
