#pragma once

#include <cstddef>

// The serial tower's wire: 2400 baud, and each byte takes 11 bits (start bit,
// 8 data bits, odd parity, stop bit), so a 9-byte frame takes 41.25 ms.
inline constexpr double WIRE_BAUD = 2400.0;
inline constexpr double WIRE_BITS_PER_BYTE = 11.0;
inline constexpr double WIRE_SECONDS_PER_BYTE = WIRE_BITS_PER_BYTE / WIRE_BAUD;

// Follows when bytes would leave a real wire. Bytes that arrive while the
// wire is still busy wait their turn; times are seconds on any one clock.
class CWirePace {
public:
    // `count` bytes arrive at `t`; returns the time the last of them is through.
    double Arrive(std::size_t count, double t);

private:
    double m_freeAt = 0.0;
    bool m_started = false;
};
