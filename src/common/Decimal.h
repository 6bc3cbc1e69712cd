#pragma once

#include <cstdint>
#include <string_view>

// Numbers that the user types or that a file holds are read leniently:
// leading white space is skipped, then an optional sign, then decimal digits
// up to the first other character; no digits at all reads as 0.

// The value, saturated at +/-(2^62) so that absurdly long digit runs stay
// far outside every range the callers accept.
long long ParseDecimal(std::string_view text);

// The low 8 bits of the value, exact for any length of digits
// ("300" -> 44, "-1" -> 255, "abc" -> 0).
std::uint8_t ParseMessage(std::string_view text);
