/*
 * Implements the lenient decimal rule as a three-state character reader: leading white space is
 * skipped, one sign is taken, digits build the value until the first other character, and
 * everything after that is ignored. The whole-string functions feed their text through this one
 * reader.
 */
#include "common/Decimal.h"

namespace {

constexpr long long DECIMAL_LIMIT = 1LL << 62;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

CDecimalReader ReadAll(std::string_view text)
{
    CDecimalReader reader;
    for (char c : text)
        reader.Put(c);
    return reader;
}

} // namespace

void CDecimalReader::Put(char c)
{
    if (m_state == State::Done)
        return;
    if (m_state == State::Lead) {
        if (IsSpace(c))
            return;
        m_state = State::Digits;
        if (c == '+' || c == '-') {
            m_negative = c == '-';
            return;
        }
    }
    if (c < '0' || c > '9') {
        m_state = State::Done;
        return;
    }
    const int digit = c - '0';
    // Kept apart from the saturated value so the low byte stays exact past saturation: "300" gives
    // 3, 30, then 300 & 0xFF = 44.
    m_low = (m_low * 10 + static_cast<unsigned>(digit)) & 0xFFu;
    if (m_value == DECIMAL_LIMIT)
        return;                         // saturated; only the low byte still follows the digits
    if (m_value > DECIMAL_LIMIT / 10) { // the next step would pass the limit (and overflow)
        m_value = DECIMAL_LIMIT;
        return;
    }
    m_value = m_value * 10 + digit;
    if (m_value > DECIMAL_LIMIT)
        m_value = DECIMAL_LIMIT;
}

long long CDecimalReader::Value() const
{
    return m_negative ? -m_value : m_value;
}

std::uint8_t CDecimalReader::Message() const
{
    // Negation modulo 256: "-1" gives (256 - 1) & 0xFF = 255, and "-0" gives 256 & 0xFF = 0.
    return static_cast<std::uint8_t>(m_negative ? (256u - m_low) & 0xFFu : m_low);
}

long long ParseDecimal(std::string_view text)
{
    return ReadAll(text).Value();
}

long long PlainDecimal(std::string_view text, long long max)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return -1;
    for (char c : text)
        if (c < '0' || c > '9')
            return -1;
    const long long value = ParseDecimal(text);
    return value <= max ? value : -1;
}

std::uint8_t ParseMessage(std::string_view text)
{
    return ReadAll(text).Message();
}
