#pragma once

#include <string>

// A line of zumi-tower's standard input: "sensor N VALUE" sets input N
// (1..3) to VALUE (-32768..32767). Blank lines are nothing. Pure.
struct StdinCommand {
    enum class Kind { None, Sensor };
    Kind kind = Kind::None;
    int input = 0; // 0..2
    int value = 0;
};

// Reads one line; false with `error` for a line that is no command.
bool ParseStdinCommand(const std::string& line, StdinCommand& out, std::string& error);
