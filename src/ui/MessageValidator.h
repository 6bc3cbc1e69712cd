#pragma once

#include <QString>
#include <QValidator>

#include <cstdint>

// What the Button Mapping dialog's cell editor takes: a message is a whole
// number from 0 to 255, written with at most three digits and nothing else
// (no sign, no blank); an empty cell means 0. Files keep their own, more
// lenient reading (common/Decimal.h).
bool IsMessageText(const QString& text);

// The value of text that IsMessageText accepts: "" and "0" give 0, "007" 7.
std::uint8_t MessageValue(const QString& text);

// The validator of the cell editor: text that IsMessageText refuses cannot
// be typed or pasted; the edit keeps what it had.
class CMessageValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
