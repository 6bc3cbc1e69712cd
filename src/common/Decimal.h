#pragma once

#include <cstdint>
#include <string_view>

// One rule reads every decimal number in the program. Numbers that the user
// types or that a file holds are read leniently: leading white space is
// skipped, then an optional sign, then decimal digits up to the first other
// character; no digits at all reads as 0. Numbers inside names ("COM3",
// "ttyS0") must be plain (PlainDecimal) and are read by the same rule.

// The value, saturated at +/-(2^62) so that absurdly long digit runs stay
// far outside every range the callers accept.
long long ParseDecimal(std::string_view text);

// The value of `text` when it is a plain decimal number, digits only, without
// sign, spaces or leading zeros ("0" itself is plain), and at most `max`
// (0 <= max < 2^62); -1 otherwise ("", "01", "+1", " 1", "1 ", "x").
long long PlainDecimal(std::string_view text, long long max);

// The low 8 bits of the value, exact for any length of digits
// ("300" -> 44, "-1" -> 255, "abc" -> 0).
std::uint8_t ParseMessage(std::string_view text);

// The same rule fed one character at a time, for text that arrives in pieces
// (a field of a configuration line). After any sequence of Put calls, Value()
// and Message() are what ParseDecimal and ParseMessage return for the
// characters put so far. Keeps a fixed few bytes whatever the length.
class CDecimalReader {
public:
    void Put(char c);
    long long Value() const;
    std::uint8_t Message() const;

private:
    enum class State { Lead, Digits, Done };
    State m_state = State::Lead;
    bool m_negative = false;
    long long m_value = 0; // saturated
    unsigned m_low = 0;    // the value modulo 256
};
