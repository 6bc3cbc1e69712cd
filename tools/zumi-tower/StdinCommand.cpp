#include "StdinCommand.h"

#include <sstream>

bool ParseStdinCommand(const std::string& line, StdinCommand& out, std::string& error)
{
    std::istringstream in(line);
    std::string word;
    out = StdinCommand();
    if (!(in >> word))
        return true; // blank
    if (word != "sensor") {
        error = "unknown command '" + word + "'; try: sensor N VALUE";
        return false;
    }
    long input = 0;
    long value = 0;
    std::string rest;
    if (!(in >> input >> value) || (in >> rest)) {
        error = "'" + line + "': a sensor line is: sensor N VALUE";
        return false;
    }
    if (input < 1 || input > 3) {
        error = "there is no input " + std::to_string(input) + "; the brick has inputs 1, 2 and 3";
        return false;
    }
    if (value < -32768 || value > 32767) {
        error = "a sensor value lies between -32768 and 32767, not " + std::to_string(value);
        return false;
    }
    out.kind = StdinCommand::Kind::Sensor;
    out.input = static_cast<int>(input - 1);
    out.value = static_cast<int>(value);
    return true;
}
