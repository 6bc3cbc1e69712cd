/*
 * Accepts cell text of at most three decimal digits whose value is at most 255, and turns it into
 * a byte.
 */
#include "ui/MessageValidator.h"

namespace {

constexpr int MAX_DIGITS = 3;
constexpr int MAX_MESSAGE = 255;

} // namespace

bool IsMessageText(const QString& text)
{
    // Checking the length first keeps toInt within three digits: "999" passes the digit check but
    // fails the range check.
    if (text.size() > MAX_DIGITS)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return text.isEmpty() || text.toInt() <= MAX_MESSAGE;
}

std::uint8_t MessageValue(const QString& text)
{
    // Rejected text gives 0, the same as an empty cell.
    return IsMessageText(text) ? static_cast<std::uint8_t>(text.toInt()) : std::uint8_t{0};
}

QValidator::State CMessageValidator::validate(QString& input, int& /*pos*/) const
{
    return IsMessageText(input) ? Acceptable : Invalid;
}
