#include <gtest/gtest.h>

#include <string_view>

#include "common/Decimal.h"

namespace {

struct Case {
    const char* text;
    long long value;
    unsigned message;
};

const Case CASES[] = {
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
    {"-1000000000000000000000000000007", -(1LL << 62), 249},
    // Right at the limit: 2^62 - 1 stays, 2^62 and above saturate.
    {"4611686018427387903", (1LL << 62) - 1, 255},
    {"4611686018427387904", 1LL << 62, 0},
    {"46116860184273879039", 1LL << 62, 255},
    {"\v\f 12", 12, 12},
    {"\x01"
     "5",
     0, 0},
    {"++5", 0, 0},
    {"+-5", 0, 0},
    {"000000000000000000000000000000042", 42, 42},
};

TEST(Decimal, LenientTable)
{
    for (const Case& c : CASES) {
        EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ParseMessage(c.text), c.message) << '"' << c.text << '"';
    }
}

// Numbers inside names: digits only, no sign, spaces or leading zeros, and
// not above the largest the caller takes.
TEST(Decimal, PlainTable)
{
    const struct {
        const char* text;
        long long max;
        long long value;
    } PLAIN[] = {
        {"0", 255, 0},
        {"7", 255, 7},
        {"255", 255, 255},
        {"256", 255, -1},
        {"256", 256, 256},
        {"257", 256, -1},
        {"", 256, -1},
        {"01", 256, -1},
        {"00", 256, -1},
        {"+1", 256, -1},
        {"-1", 256, -1},
        {" 1", 256, -1},
        {"1 ", 256, -1},
        {"1x", 256, -1},
        {"x1", 256, -1},
        {"99999999999999999999999999", 256, -1},
        {"4611686018427387903", (1LL << 62) - 1, (1LL << 62) - 1},
    };
    for (const auto& c : PLAIN)
        EXPECT_EQ(PlainDecimal(c.text, c.max), c.value) << '"' << c.text << "\" up to " << c.max;
}

// The reader, fed one character at a time, gives the same answers after
// every character as the whole-text functions give for the text so far.
TEST(Decimal, ReaderFollowsTheTableCharacterByCharacter)
{
    for (const Case& c : CASES) {
        const std::string_view text(c.text);
        CDecimalReader reader;
        for (std::size_t i = 0; i < text.size(); ++i) {
            reader.Put(text[i]);
            const std::string_view prefix = text.substr(0, i + 1);
            ASSERT_EQ(reader.Value(), ParseDecimal(prefix)) << '"' << c.text << "\" after " << i + 1;
            ASSERT_EQ(reader.Message(), ParseMessage(prefix)) << '"' << c.text << "\" after " << i + 1;
        }
        EXPECT_EQ(reader.Value(), c.value) << '"' << c.text << '"';
        EXPECT_EQ(reader.Message(), c.message) << '"' << c.text << '"';
    }
}

// What the reader skips in front of the number, byte by byte: white space
// only. Everything else either starts the number or ends it at 0.
TEST(Decimal, ReaderSkipsOnlyWhiteSpaceInFront)
{
    for (int byte = 0; byte < 256; ++byte) {
        CDecimalReader reader;
        reader.Put(static_cast<char>(byte));
        reader.Put('7');
        const bool blank = byte == ' ' || (byte >= '\t' && byte <= '\r');
        long long want = 0;
        if (blank || byte == '+' || byte == '0')
            want = 7;
        else if (byte == '-')
            want = -7;
        else if (byte >= '1' && byte <= '9')
            want = (byte - '0') * 10 + 7;
        EXPECT_EQ(reader.Value(), want) << "byte " << byte;
    }
}

} // namespace
