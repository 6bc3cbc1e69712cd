/*
 * Tests CDevInfo's ReadConfig and WriteConfig on two formats: a gamepad file, which is a "ZUMI"
 * first line followed by "control,message,break" lines, and a keyboard file, which is a "ZUMI-KB"
 * first line followed by raw table bytes. Most tests first dirty both tables with MakePad, then
 * read. A slot the load wrote can then be told apart from one it left alone. Two stream buffers
 * cover what a string stream cannot: CGeneratorBuf measures how far a reader goes into a huge
 * stream, and CFailingBuf raises a read error partway through a file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "model/DevInfo.h"

namespace {

using Slots = std::map<int, int>; // slot -> message; every other slot 0

// Drops only a CR that sits right before an LF. "UP\r,1,2\r\n" becomes "UP\r,1,2\n", so a lone CR
// stays part of its line.
std::string ToLfOnly(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

void Fill(std::uint8_t* table, std::size_t count, std::uint8_t value)
{
    std::memset(table, value, count);
}

// Sets the type to gamepad and fills both tables with bytes no load writes by itself. A test can
// then tell a slot a load set from one it never touched.
void MakePad(CDevInfo& info)
{
    info.m_nType = DEVTYPE_PAD;
    Fill(info.m_padMsg, PAD_MSG_SLOTS, 0x5A); // a load that succeeds must clear these
    Fill(info.m_keyMsg, KEY_MSG_SLOTS, 0x3C);
}

// Passes ReadConfig's result through unchanged: 1 for a load, -2 for a wrong first line, -1 for a
// stream error.
int Read(CDevInfo& info, const std::string& bytes)
{
    std::istringstream in(bytes);
    return info.ReadConfig(in);
}

// Fails the current test where WriteConfig does not return 1, but still returns whatever bytes
// were written.
std::string Write(const CDevInfo& info)
{
    std::ostringstream out;
    EXPECT_EQ(info.WriteConfig(out), 1);
    return out.str();
}

// Checks every gamepad slot, not only the listed ones: a slot missing from `expected` must hold 0,
// which catches a slot left at 0x5A as well as a stray write.
void ExpectPad(const CDevInfo& info, const Slots& expected, const std::string& what)
{
    for (int slot = 0; slot < PAD_MSG_SLOTS; ++slot) {
        const auto it = expected.find(slot);
        EXPECT_EQ(int{info.m_padMsg[slot]}, it == expected.end() ? 0 : it->second)
            << what << ", slot " << slot;
    }
}

// Counts what a reader takes from a stream that it never reaches the end of:
// a header followed by `pattern` repeated up to `total` bytes, made up on the
// fly so that nothing of that size is held anywhere.
class CGeneratorBuf : public std::streambuf {
public:
    CGeneratorBuf(std::string header, std::string pattern, std::size_t total, std::string footer = "")
        : m_header(std::move(header)), m_pattern(std::move(pattern)), m_footer(std::move(footer)),
          m_total(total)
    {
    }

    // Bytes the reader has taken: all bytes made so far, less those still waiting in the current
    // chunk. For example, 4096 made with 4000 unread gives 96.
    std::size_t Consumed() const { return m_delivered - static_cast<std::size_t>(egptr() - gptr()); }

protected:
    // Runs only when the get area is used up and builds the next chunk by position, so memory
    // stays at one 4096-byte chunk whatever `total` is.
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (m_delivered >= m_total)
            return traits_type::eof();
        std::size_t n = 0;
        while (n < sizeof m_chunk && m_delivered + n < m_total) {
            const std::size_t at = m_delivered + n;
            const std::size_t footerAt = m_total - m_footer.size();
            // Header bytes come first, then the footer as the last bytes of the stream, and
            // otherwise the pattern counted from the header's end. With header "ZUMI\r\n" and
            // pattern "1,2,3\r\n", position 13 gives pattern[(13 - 6) % 7], a '1'. The pattern
            // must not be empty wherever header and footer leave a gap, and the footer must not be
            // longer than `total`.
            m_chunk[n++] = at < m_header.size() ? m_header[at]
                           : at >= footerAt     ? m_footer[at - footerAt]
                                                : m_pattern[(at - m_header.size()) % m_pattern.size()];
        }
        // Counted as soon as bytes are made, before the reader takes them, which is why Consumed
        // subtracts the unread part.
        m_delivered += n;
        setg(m_chunk, m_chunk, m_chunk + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string m_header, m_pattern, m_footer;
    std::size_t m_total;
    std::size_t m_delivered = 0;
    char m_chunk[4096];
};

// Delivers `data` and then fails the way a disk read error does.
class CFailingBuf : public std::streambuf {
public:
    explicit CFailingBuf(std::string data) : m_data(std::move(data)) {}

protected:
    // The first call hands out all of `data` at once and every later call throws. istream turns
    // the throw into badbit and rethrows only when its exceptions mask includes badbit.
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (m_given)
            throw std::ios_base::failure("read error");
        m_given = true;
        setg(&m_data[0], &m_data[0], &m_data[0] + m_data.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string m_data;
    bool m_given = false;
};

// -------------------------------------------------------------------- gamepad lines

TEST(ConfigFormat, GamepadLines)
{
    struct Case {
        const char* lines; // what follows the first line "ZUMI"
        Slots slots;
    };
    // Numeric controls land at their value plus 3, so 0 to 29 give slots 3 to 32 ("7" gives 10,
    // "-3" gives 0). Text that is neither a control name nor a number, such as "X" or " UP", reads
    // as 0 and lands at slot 3. The break goes 24 slots further on, and both fields are taken
    // modulo 256 (300 gives 44, -1 gives 255). Slot 24 is both UP's break and control 21's
    // message, so the later line wins.
    const Case cases[] = {
        {"up,5,6\r\n", {{0, 5}, {24, 6}}},
        {"UP,5\r\n", {{0, 5}}},
        {"7,300,-1\r\n", {{10, 44}, {34, 255}}},
        {"0,1,2\r\n", {{3, 1}, {27, 2}}},
        {"X,1,2\r\n", {{3, 1}, {27, 2}}},
        {" UP,1,2\r\n", {{3, 1}, {27, 2}}},
        {"-3,1,2\r\n", {{0, 1}, {24, 2}}},
        {"-4,1,2\r\n", {}},
        {"29,1,2\r\n", {{32, 1}, {56, 2}}},
        {"30,1,2\r\n", {}},
        {"\r\nUP 1 2\r\n\r\n", {}},
        {"UP,1,2\r\n21,5,6\r\n", {{0, 1}, {24, 5}, {48, 6}}},
        // The break field runs to the end of the line, further commas included.
        {"5,6,7,8\r\n", {{8, 6}, {32, 7}}},
        // Letters a..z only are upper-cased, nothing is trimmed.
        {"Right,3,4\r\n", {{2, 3}, {26, 4}}},
        {"DOWN ,1,2\r\n", {{3, 1}, {27, 2}}},
        {"LEFT,\t 9,+10\r\n", {{3, 9}, {27, 10}}},
        // A CR that is not right before the LF belongs to the line.
        {"UP\r,1,2\r\n", {{3, 1}, {27, 2}}},
        {"UP,1,2\r\r\n", {{0, 1}, {24, 2}}},
        // The last line needs no line end; a later line for the same slot wins.
        {"UP,1,2\r\nup,3,4", {{0, 3}, {24, 4}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Each case must give the same table with CR LF line ends and with LF only.
        for (const bool lfOnly : {false, true}) {
            std::string file = std::string("ZUMI\r\n") + c.lines;
            if (lfOnly)
                file = ToLfOnly(file);
            CDevInfo info;
            MakePad(info);
            EXPECT_EQ(Read(info, file), 1) << c.lines;
            ExpectPad(info, c.slots, std::string(lfOnly ? "LF only: " : "") + c.lines);
            EXPECT_EQ(info.m_keyMsg[0], 0x3C) << "a gamepad load never touches the keyboard table";
        }
    }
}

TEST(ConfigFormat, LinesFromThe59thOnHaveNoEffect)
{
    // Only 57 lines after the first are read, and lines that name no slot still count toward that
    // limit.
    std::string file = "ZUMI\r\n";
    for (int line = 2; line <= 57; ++line)
        file += "30,9,9\r\n"; // counts, but names no slot
    file += "1,7,7\r\n";      // line 58: the 57th after the first
    file += "2,8,8\r\nUP,9,9\r\n";
    CDevInfo info;
    MakePad(info);
    EXPECT_EQ(Read(info, file), 1);
    ExpectPad(info, {{4, 7}, {28, 7}}, "59 lines");
}

// Fields of any length read exactly as the number rule reads the whole text.
TEST(ConfigFormat, LongFieldsReadLikeTheNumberRule)
{
    // A fixed seed makes the 400 random fields the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20240611u);
    const char blanks[] = {' ', '\t', '\r', '\v', '\f'};
    // Fixed fields test length and range: a megabyte of blanks or zeros before the digits, long
    // runs of leading zeros, and values far beyond any slot. A reader that stopped after a fixed
    // width would get these wrong.
    std::vector<std::string> fields = {
        std::string(1 << 20, ' ') + "7",
        std::string(1 << 20, '0') + "300",
        "-" + std::string(5000, '0') + "1",
        std::string(40, '9'),
        "-" + std::string(25, '9') + "7x",
        "1000000000000000000000000000007",
        "4611686018427387901", // the saturation limit less 3: no slot
        "-4611686018427387907",
    };
    // Each random field is up to three blanks, an optional sign, leading zeros (rarely up to 39),
    // digits (sometimes up to 39) and, half the time, one trailing blank, 'x', '-' or '9'.
    for (int i = 0; i < 400; ++i) {
        std::string f;
        for (int n = random() % 4; n > 0; --n)
            f += blanks[random() % sizeof blanks];
        if (random() % 3 == 0)
            f += "+-"[random() % 2];
        f.append(random() % 30 == 0 ? random() % 40 : random() % 3, '0');
        for (int n = random() % 4 == 0 ? random() % 40 : random() % 3; n > 0; --n)
            f += static_cast<char>('0' + random() % 10);
        if (random() % 2 == 0)
            f += " x-9"[random() % 4];
        fields.push_back(f);
    }
    for (const std::string& f : fields) {
        // Only the last 60 characters go into failure messages, since the tail holds the digits
        // that decide the value.
        const std::string shown = f.size() > 60 ? f.substr(f.size() - 60) : f;
        CDevInfo info;
        MakePad(info);
        // The field is used as both message and break of control 5 (slots 8 and 32) and must give
        // ParseMessage's value in each.
        ASSERT_EQ(Read(info, "ZUMI\n5," + f + "," + f + "\n"), 1);
        ExpectPad(info, {{8, ParseMessage(f)}, {32, ParseMessage(f)}}, "message field ..." + shown);

        MakePad(info);
        ASSERT_EQ(Read(info, "ZUMI\n" + f + ",7,8\n"), 1);
        // As a control, the field selects slot ParseDecimal + 3 when that lands in 0..32, and no
        // slot otherwise.
        const long long control = ParseDecimal(f) + 3;
        Slots expected;
        if (control >= 0 && control <= 32)
            expected = {{static_cast<int>(control), 7}, {static_cast<int>(control) + 24, 8}};
        ExpectPad(info, expected, "key field ..." + shown);
    }
}

// -------------------------------------------------------------------- first lines

TEST(ConfigFormat, WrongFirstLineLeavesTheRecord)
{
    struct Case {
        int type;
        const char* file;
        std::size_t size;
    };
    const std::string pad = "ZUMI\r\nUP,1,2\r\n";
    // A keyboard file offered to a gamepad record, while `pad` is the reverse case. Each case
    // carries its size so the file is built from exactly those bytes.
    const std::string keys = "ZUMI-KB\r\n" + std::string(240, '\x07');
    // The first line must be exactly the record type's name with a line end. Case changes, a
    // leading or trailing blank, a missing line end, an empty file and the other type's name all
    // give -2.
    const Case cases[] = {
        {DEVTYPE_PAD, "zumi\r\nUP,1,2\r\n", 14},
        {DEVTYPE_PAD, "ZUMI \r\nUP,1,2\r\n", 15},
        {DEVTYPE_PAD, " ZUMI\r\n", 7},
        {DEVTYPE_PAD, "ZUMIUP,1,2\r\n", 12},
        {DEVTYPE_PAD, "", 0},
        {DEVTYPE_PAD, keys.data(), keys.size()},
        {DEVTYPE_KEYBOARD, pad.data(), pad.size()},
        {DEVTYPE_KEYBOARD, "zumi-kb\r\n\x07\x07", 11},
        {DEVTYPE_KEYBOARD, "ZUMI-KB \r\n\x07\x07", 12},
        {DEVTYPE_KEYBOARD, "", 0},
    };
    // A -2 must leave both tables exactly as MakePad left them, checked slot by slot.
    for (const Case& c : cases) {
        const std::string file(c.file, c.size);
        CDevInfo info;
        MakePad(info);
        info.m_nType = c.type;
        EXPECT_EQ(Read(info, file), -2) << file;
        for (int i = 0; i < PAD_MSG_SLOTS; ++i)
            ASSERT_EQ(info.m_padMsg[i], 0x5A) << file;
        for (int i = 0; i < KEY_MSG_SLOTS; ++i)
            ASSERT_EQ(info.m_keyMsg[i], 0x3C) << file;
    }
}

// The first line alone, with or without a line end, counts as a load: it returns 1 and clears
// every gamepad slot to 0.
TEST(ConfigFormat, FirstLineAloneLoadsEmptyTable)
{
    for (const char* file : {"ZUMI", "ZUMI\r\n", "ZUMI\n"}) {
        CDevInfo info;
        MakePad(info);
        EXPECT_EQ(Read(info, file), 1) << file;
        ExpectPad(info, {}, file);
    }
}

// -------------------------------------------------------------------- round trips

TEST(ConfigFormat, GamepadRoundTrip)
{
    CDevInfo saved;
    saved.m_nType = DEVTYPE_PAD;
    // Slot i holds (i * 37 + 200) % 256. Slot 24, UP's break, holds 1088 % 256 = 64, as
    // "UP,200,64" shows.
    for (int i = 0; i < PAD_MSG_SLOTS; ++i)
        saved.m_padMsg[i] = static_cast<std::uint8_t>((i * 37 + 200) % 256); // all distinct
    // The writer emits the first line and 30 control lines (UP, DOWN, RIGHT, LEFT, then 1 to 26),
    // each with slot k and slot k + 24, all ending in CR LF.
    const std::string expected =
        "ZUMI\r\nUP,200,64\r\nDOWN,237,101\r\nRIGHT,18,138\r\nLEFT,55,175\r\n1,92,212\r\n2,129,249\r\n"
        "3,166,30\r\n4,203,67\r\n5,240,104\r\n6,21,141\r\n7,58,178\r\n8,95,215\r\n9,132,252\r\n10,169,33\r\n"
        "11,206,70\r\n12,243,107\r\n13,24,144\r\n14,61,181\r\n15,98,218\r\n16,135,255\r\n17,172,36\r\n"
        "18,209,73\r\n19,246,110\r\n20,27,147\r\n21,64,184\r\n22,101,221\r\n23,138,2\r\n24,175,39\r\n"
        "25,212,76\r\n26,249,113\r\n";
    const std::string file = Write(saved);
    EXPECT_EQ(file, expected);

    CDevInfo loaded;
    MakePad(loaded);
    ASSERT_EQ(Read(loaded, file), 1);
    // Only slots 0 to 53 are written, so the higher slots come back as the 0 a load clears them
    // to.
    for (int i = 0; i < PAD_MSG_SLOTS; ++i)
        EXPECT_EQ(loaded.m_padMsg[i], i < 54 ? saved.m_padMsg[i] : 0) << "slot " << i;
}

TEST(ConfigFormat, EmptyGamepadRecordWritesZeroLines)
{
    CDevInfo info;
    info.m_nType = DEVTYPE_PAD;
    const std::string file = Write(info);
    // A default record still writes the first line and all 30 control lines with zeros, giving 31
    // CR LF pairs.
    EXPECT_EQ(file.substr(0, 22), "ZUMI\r\nUP,0,0\r\nDOWN,0,0");
    EXPECT_EQ(file.substr(file.size() - 8), "26,0,0\r\n");
    std::size_t lines = 0;
    for (std::size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 31u);
    EXPECT_EQ(file.find('\n'), file.find("\r\n") + 1) << "every LF follows a CR";
}

TEST(ConfigFormat, KeyboardRoundTrip)
{
    CDevInfo saved;
    saved.m_nType = DEVTYPE_KEYBOARD;
    for (int i = 0; i < KEY_MSG_SLOTS; ++i)
        saved.m_keyMsg[i] = static_cast<std::uint8_t>(i + 20);
    // Bytes 10 and 13 are placed next to each other in several orders: a 10 is stored as CR LF and
    // a 13 as a lone CR, which a reader can tell apart.
    const std::uint8_t head[] = {10, 13, 10, 13, 13, 10, 13, 0};
    std::memcpy(saved.m_keyMsg, head, sizeof head);
    saved.m_keyMsg[239] = 10; // the very last byte is a 10 as well
    // Four slots hold 10: three in the head plus slot 239. No other slot does, since i + 20 for i
    // from 8 to 238 wraps to 28..255 and 0..2.
    const std::string file = Write(saved);

    // A 10 gives CR LF, then 13 10 gives CR CR LF, and 13 13 10 gives CR CR CR LF. A lone CR for
    // 13 and a zero byte follow.
    const std::string start =
        std::string("ZUMI-KB\r\n") + "\r\n" + "\r\r\n" + "\r\r\r\n" + "\r" + std::string(1, '\0');
    EXPECT_EQ(file.substr(0, start.size()), start);
    EXPECT_EQ(file.substr(file.size() - 3), "\x02\r\n"); // slot 238 holds 258 % 256
    EXPECT_EQ(file.size(), 9u + 240u + 4u) << "one extra byte for each 10 in the table";

    CDevInfo loaded;
    MakePad(loaded);
    // MakePad's 0x5A in the gamepad table shows that a keyboard load clears that table too.
    loaded.m_nType = DEVTYPE_KEYBOARD;
    ASSERT_EQ(Read(loaded, file), 1);
    EXPECT_EQ(0, std::memcmp(loaded.m_keyMsg, saved.m_keyMsg, KEY_MSG_SLOTS));
    for (int i = 0; i < PAD_MSG_SLOTS; ++i)
        ASSERT_EQ(loaded.m_padMsg[i], 0) << "a keyboard load clears the gamepad table";

    // A table that ends in 13 stores it raw at the very end of the file.
    saved.m_keyMsg[239] = 13;
    const std::string endsInCr = Write(saved);
    EXPECT_EQ(endsInCr.back(), '\r');
    ASSERT_EQ(Read(loaded, endsInCr), 1);
    EXPECT_EQ(0, std::memcmp(loaded.m_keyMsg, saved.m_keyMsg, KEY_MSG_SLOTS));
}

TEST(ConfigFormat, ShortKeyboardBodyReplacesOnlyWhatItHolds)
{
    // 100 stored bytes. Each slot i with i % 10 == 3 is written as CR LF and reads back as 10; the
    // others hold i + 100, none of which is 10 or 13.
    std::string body;
    for (int i = 0; i < 100; ++i)
        body += i % 10 == 3 ? std::string("\r\n") : std::string(1, static_cast<char>(i + 100));
    CDevInfo info;
    MakePad(info);
    info.m_nType = DEVTYPE_KEYBOARD;
    ASSERT_EQ(Read(info, "ZUMI-KB\r\n" + body), 1);
    // Slots past the body keep MakePad's 0x3C: unlike the gamepad table, a short keyboard body
    // does not zero the slots it leaves out.
    for (int i = 0; i < KEY_MSG_SLOTS; ++i)
        EXPECT_EQ(int{info.m_keyMsg[i]}, i >= 100 ? 0x3C : i % 10 == 3 ? 10 : i + 100) << "slot " << i;
}

// -------------------------------------------------------------------- bounded reading

TEST(ConfigFormat, ReadsNoMoreThanItNeeds)
{
    // 100 MB that the reader must never reach the end of; any byte read past what is needed shows
    // up in Consumed.
    constexpr std::size_t HUGE_FILE_SIZE = 100u << 20;
    struct Case {
        int type;
        const char* header;
        const char* pattern;
        int result;
        std::size_t consumed;
    };
    // Consumed includes the byte that shows a first line is wrong, so "ZUMI" then "Z" takes 5
    // bytes and "ZUMI-KZ" takes 7. A "\r\n" body takes 480 bytes for 240 slots.
    const Case cases[] = {
        // first line, then exactly 57 lines
        {DEVTYPE_PAD, "ZUMI\r\n", "1,2,3\r\n", 1, 6 + 57 * 7},
        // first line, then exactly 240 stored bytes (each 13 10 counts once)
        {DEVTYPE_KEYBOARD, "ZUMI-KB\r\n", "A", 1, 9 + 240},
        {DEVTYPE_KEYBOARD, "ZUMI-KB\r\n", "\r\n", 1, 9 + 480},
        // a first line that cannot match is given up at its first wrong byte
        {DEVTYPE_PAD, "ZUMI", "Z", -2, 5},
        {DEVTYPE_KEYBOARD, "", "ZUMI-KZ", -2, 7},
    };
    for (const Case& c : cases) {
        CGeneratorBuf buffer(c.header, c.pattern, HUGE_FILE_SIZE);
        std::istream in(&buffer);
        CDevInfo info;
        MakePad(info);
        info.m_nType = c.type;
        EXPECT_EQ(info.ReadConfig(in), c.result) << c.header << c.pattern;
        EXPECT_EQ(buffer.Consumed(), c.consumed) << c.header << c.pattern;
    }
    // A very long line is read to its end without being held, and the
    // lines after it still count.
    CGeneratorBuf longLine("ZUMI\n7,", "0", 16u << 20, "300,9\n1,2,3");
    std::istream in(&longLine);
    CDevInfo info;
    MakePad(info);
    EXPECT_EQ(info.ReadConfig(in), 1);
    // The long line reads as control 7 with message 300 % 256 = 44 in slot 10 and break 9 in slot
    // 34. The footer's last line, which has no line end, fills slots 4 and 28.
    ExpectPad(info, {{10, 44}, {34, 9}, {4, 2}, {28, 3}}, "a line of 16 MB");
}

// -------------------------------------------------------------------- stream errors

TEST(ConfigFormat, ReadErrorLeavesTheRecord)
{
    for (const int type : {DEVTYPE_PAD, DEVTYPE_KEYBOARD}) {
        // Both inputs hold a complete first line and more before the error, so the -1 must come
        // with nothing of the partly read file applied.
        CFailingBuf buffer(type == DEVTYPE_PAD ? "ZUMI\r\nUP,1,2\r\n3,4" : "ZUMI-KB\r\n\x01\x02");
        std::istream in(&buffer);
        // With this mask the read error reaches ReadConfig as an exception, which it must catch
        // and turn into -1.
        in.exceptions(std::ios_base::badbit | std::ios_base::failbit);
        CDevInfo info;
        MakePad(info);
        info.m_nType = type;
        EXPECT_EQ(info.ReadConfig(in), -1);
        EXPECT_TRUE(in.bad());
        for (int i = 0; i < PAD_MSG_SLOTS; ++i)
            ASSERT_EQ(info.m_padMsg[i], 0x5A);
        for (int i = 0; i < KEY_MSG_SLOTS; ++i)
            ASSERT_EQ(info.m_keyMsg[i], 0x3C);
    }
}

TEST(ConfigFormat, WriteErrorIsReported)
{
    // A stream buffer that takes nothing, like a full disk.
    class CFullBuf : public std::streambuf {
    protected:
        // Refusing every byte sets badbit. WriteConfig must return -1 whether the failure shows as
        // a state bit or, with the mask, as an exception.
        int_type overflow(int_type) override { return traits_type::eof(); }
    } full;
    for (const bool throwing : {false, true}) {
        std::ostream out(&full);
        if (throwing)
            out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
        CDevInfo info;
        info.m_nType = DEVTYPE_PAD;
        EXPECT_EQ(info.WriteConfig(out), -1) << (throwing ? "with exceptions" : "");
    }
    // A record of no known kind has no file format.
    CDevInfo unknown;
    std::ostringstream out;
    // WriteConfig returns -1 here without writing a single byte.
    EXPECT_EQ(unknown.WriteConfig(out), -1);
    EXPECT_TRUE(out.str().empty());
}

} // namespace
