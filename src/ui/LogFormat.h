#pragma once

#include <string>

class CDevInfo;

// The lines of the main view's two lists, built as plain text so they can be
// checked without a window. Message values are read with LoadShared: the
// poll threads read the same tables while these run, and the dialog may store
// new ones. A line shows the value the table holds when the line is made.

// The device list line: "%s:%d" with the record's name and instance.
std::string FormatDeviceLine(const CDevInfo& dev);

// The log line of a gamepad make or break; code is the control code 0..47
// (the slot in m_padMsg of the message that went out).
std::string FormatPadLine(const CDevInfo& dev, int code);

// The log line of a keyboard make or break of the key with this scan code.
std::string FormatKeyLine(const CDevInfo& dev, int scanCode, bool make);

// The log keeps at most this many lines; the next one empties it first.
constexpr int LOG_MAX_LINES = 201;
