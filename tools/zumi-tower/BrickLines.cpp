#include "BrickLines.h"

#include <string>

ReportLine SoundLine(int sound, BrickTime t)
{
    const std::string n = std::to_string(sound);
    return ReportLine("sound " + n, CJsonLine("sound").Number("sound", n), BrickSeconds(t));
}

ReportLine ToneLine(const std::uint8_t* params, BrickTime t)
{
    const std::string hz = std::to_string(params[0] | params[1] << 8);
    const std::string ms = std::to_string(params[2] * TONE_TICK / 1000);
    return ReportLine("tone " + hz + " Hz " + ms + " ms",
                      CJsonLine("tone").Number("frequency", hz).Number("duration_ms", ms), BrickSeconds(t));
}
