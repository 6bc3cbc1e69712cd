// The rule of the mapping dialog's cell editor, case by case.
#include <gtest/gtest.h>

#include "ui/MessageValidator.h"

namespace {

TEST(MessageValidatorTest, TakesWholeNumbersFrom0To255Only)
{
    // Empty text counts as 0; leading zeros are taken up to three characters, so 007 passes but
    // 0255 fails though its value would be 255; signs, spaces, exponents and separators are
    // refused.
    const struct {
        const char* text;
        bool taken;
        int value; // what a taken text stands for
    } cases[] = {
        {"", true, 0},     {"0", true, 0},    {"9", true, 9},    {"255", true, 255}, {"007", true, 7},
        {"256", false, 0}, {"300", false, 0}, {"999", false, 0}, {"0255", false, 0}, {"-1", false, 0},
        {"+5", false, 0},  {" 5", false, 0},  {"5 ", false, 0},  {"abc", false, 0},  {"1e2", false, 0},
        {"٣", false, 0},   {"1,0", false, 0}, {"12x", false, 0},
    };
    // Each text is checked three ways that must agree: IsMessageText, MessageValue, which gives 0
    // for refused text, and the validator, which answers only Acceptable or Invalid here.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(IsMessageText(text), c.taken) << c.text;
        EXPECT_EQ(MessageValue(text), c.value) << c.text;
        CMessageValidator validator;
        QString input = text;
        int pos = 0;
        EXPECT_EQ(validator.validate(input, pos), c.taken ? QValidator::Acceptable : QValidator::Invalid)
            << c.text;
    }
}

} // namespace
