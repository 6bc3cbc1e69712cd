#include <gtest/gtest.h>

#include "common/Decimal.h"

namespace {

struct Case {
    const char* text;
    long long value;
    unsigned message;
};

TEST(Decimal, LenientTable)
{
    const Case cases[] = {
        {"5", 5, 5},
        {"300", 300, 44},
        {"-1", -1, 255},
        {"abc", 0, 0},
        {"", 0, 0},
        {"  \t42x", 42, 42},
        {"+7", 7, 7},
        {"-", 0, 0},
        {"- 5", 0, 0},
        {"12 34", 12, 12},
        {"0256", 256, 0},
        {"-256", -256, 0},
        {"-257", -257, 255},
        {"\r\n9", 9, 9},
        {"1e3", 1, 1},
        // A run of digits far beyond any integer type: the value saturates, the low byte stays exact
        // (10^30 = 2^30 * 5^30, so its low 8 bits are 0; 10^30 + 7 ends in 7).
        {"1000000000000000000000000000000", 1LL << 62, 0},
        {"1000000000000000000000000000007", 1LL << 62, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ParseMessage(c.text), c.message) << '"' << c.text << '"';
    }
}

} // namespace
