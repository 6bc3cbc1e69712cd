#pragma once

#include <cstdint>

// Time on the brick: microseconds on the tower's monotonic clock, counted
// from the tower's start. The brick's own units are named here.
using BrickTime = std::int64_t;

inline constexpr BrickTime BRICK_NEVER = INT64_MAX;
inline constexpr BrickTime WAIT_TICK = 10'000;       // Wait(n) waits n of these: 10 ms
inline constexpr BrickTime TIMER_TICK = 100'000;     // Timer(n) counts these: 100 ms
inline constexpr BrickTime FAST_TIMER_TICK = 10'000; // FastTimer(n) counts these: 10 ms
inline constexpr BrickTime TONE_TICK = 10'000;       // a tone lasts this many per unit of its duration
// The brick runs one instruction every INSTRUCTION_TIME, taking its tasks in
// turn: 4000 instructions a second, of the order of the brick's own speed.
inline constexpr BrickTime INSTRUCTION_TIME = 250;

inline double BrickSeconds(BrickTime t)
{
    return static_cast<double>(t) / 1e6;
}
