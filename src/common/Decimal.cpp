#include "common/Decimal.h"

namespace {

constexpr long long kLimit = 1LL << 62;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits `text` into its sign and the run of digits after it.
bool Scan(std::string_view text, std::string_view& digits)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    digits = text.substr(i, end - i);
    return negative;
}

} // namespace

long long ParseDecimal(std::string_view text)
{
    std::string_view digits;
    const bool negative = Scan(text, digits);
    long long value = 0;
    for (char c : digits) {
        if (value > kLimit / 10) { // the next step would pass the limit (and overflow)
            value = kLimit;
            break;
        }
        value = value * 10 + (c - '0');
        if (value >= kLimit) {
            value = kLimit;
            break;
        }
    }
    return negative ? -value : value;
}

std::uint8_t ParseMessage(std::string_view text)
{
    std::string_view digits;
    const bool negative = Scan(text, digits);
    unsigned value = 0; // kept modulo 256 so that any length is exact
    for (char c : digits)
        value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFu;
    if (negative)
        value = (256u - value) & 0xFFu;
    return static_cast<std::uint8_t>(value);
}
