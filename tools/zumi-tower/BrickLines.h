#pragma once

#include "BrickClock.h"
#include "ReportLine.h"

#include <cstdint>

// The lines of what the brick plays, whether a program or a request asks for
// it: "sound 2" ({"type":"sound","sound":2}) and "tone 440 Hz 500 ms"
// ({"type":"tone","frequency":440,"duration_ms":500}). A tone's parameters
// are as the byte code and the request carry them: the frequency low byte
// first, then the duration in 10 ms units. Pure.
ReportLine SoundLine(int sound, BrickTime t);
ReportLine ToneLine(const std::uint8_t* params, BrickTime t);
