#pragma once

#include "BrickClock.h"
#include "ReportLine.h"

#include <array>
#include <cstdint>
#include <string>

// What the brick holds besides its programs: outputs, inputs, timers, the
// last message received, the global variables, the program slot chosen.
// Plain data of one brick; used by one thread.

enum class OutputMode : std::uint8_t { Float, Off, On };

// One output (A, B, C). The brick starts with every output off, forward,
// at full power.
struct BrickOutput {
    OutputMode mode = OutputMode::Off;
    bool forward = true;
    int power = 7; // 0..7

    // "off", "float", "fwd 7" or "rev 3".
    std::string Text() const;
    // The output's status as a program reads it: the power in bits 0-2,
    // bit 3 when forward, bit 6 when off (braked), bit 7 when on.
    int Status() const;
};

// One input (1, 2, 3): what the program set it up as, and its value. The
// value comes from the tower's standard input ("sensor 1 1"); a program
// reads it as the sensor's value and, in raw form, as the same number.
struct BrickSensor {
    std::uint8_t type = 0; // 0 none, 1 touch, 2 temperature, 3 light, 4 rotation
    std::uint8_t mode = 0; // the mode byte: bits 5-7 the mode (1 boolean...), bits 0-4 the slope
    int value = 0;
};

inline constexpr int BRICK_OUTPUTS = 3;
inline constexpr int BRICK_INPUTS = 3;
inline constexpr int BRICK_TIMERS = 4;
inline constexpr int BRICK_GLOBALS = 32;

struct BrickState {
    std::array<BrickOutput, BRICK_OUTPUTS> outputs;
    std::array<BrickSensor, BRICK_INPUTS> sensors;
    std::array<BrickTime, BRICK_TIMERS> timerStart{}; // when each timer was last cleared
    std::array<std::int16_t, BRICK_GLOBALS> globals{};
    std::uint8_t message = 0; // the last message received, 0 once cleared
    int program = 0;          // the program slot chosen, 0..4 (shown as 1..5)
    std::uint32_t random = 0x2545F491;

    // "A fwd 7  B rev 3  C off" as the outputs stand.
    std::string OutputsText() const;
    // The outputs line: "outputs A fwd 7  B rev 3  C off", and its JSON
    // object {"type":"outputs","A":"fwd 7","B":"rev 3","C":"off"}.
    ReportLine OutputsLine(BrickTime t) const;
    // A pseudo-random number 0..limit (the same series on every run).
    int Random(int limit);
};
