#pragma once

#include <cstdint>
#include <streambuf>
#include <string>

// The two configuration file formats, on bytes in memory and on stream
// buffers. Readers take exactly the bytes they need from the buffer: the first
// line, then at most 57 gamepad lines or the 240-byte keyboard body; nothing
// after that is touched, and no line is held in memory whole.
//
// Readers return 1 when the first line fits, -2 when it does not. They throw
// whatever the stream buffer throws on a read error; CDevInfo turns that into
// -1.

// The gamepad file: "ZUMI" and 30 lines, all ending CR LF, from slots 0..53.
std::string FormatPadConfig(const std::uint8_t* padMsg);
// The keyboard file: "ZUMI-KB" CR LF and the 240 slots, each byte 10 as 13 10.
std::string FormatKeyConfig(const std::uint8_t* keyMsg);

// Reads a gamepad file into the 57 slots of `padMsg`, storing only the slots
// that lines name; the caller clears the table first.
int ParsePadConfig(std::streambuf& in, std::uint8_t* padMsg);
// Reads a keyboard file into the 240 slots of `keyMsg` from slot 0 on; slots
// after the end of a short body keep their values.
int ParseKeyConfig(std::streambuf& in, std::uint8_t* keyMsg);

// The first lines of the two formats.
extern const char* const PAD_CONFIG_HEADER; // "ZUMI"
extern const char* const KEY_CONFIG_HEADER; // "ZUMI-KB"
