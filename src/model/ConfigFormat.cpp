#include "model/ConfigFormat.h"

#include <array>
#include <cstring>
#include <string_view>

#include "common/Decimal.h"
#include "model/DevInfo.h"

const char* const PAD_CONFIG_HEADER = "ZUMI";
const char* const KEY_CONFIG_HEADER = "ZUMI-KB";

namespace {

using Traits = std::streambuf::traits_type;

constexpr char CR = 13;
constexpr char LF = 10;

// The keys of the four direction lines, in control-index order.
const char* const kDirectionKeys[4] = {"UP", "DOWN", "RIGHT", "LEFT"};

// ---------------------------------------------------------------- writing

void AppendPadLine(std::string& out, const char* key, unsigned make, unsigned brk)
{
    out += key;
    out += ',';
    out += std::to_string(make);
    out += ',';
    out += std::to_string(brk);
    out += "\r\n";
}

// ---------------------------------------------------------------- reading

// Hands out the characters of one line at a time. A line ends at LF; a CR
// right before that LF is dropped, any other CR is part of the line. The last
// line of a file may lack its LF.
class CLineReader {
public:
    explicit CLineReader(std::streambuf& in) : m_in(in) {}

    // True when no byte is left, i.e. no further line starts.
    bool AtEnd() { return Traits::eq_int_type(m_in.sgetc(), Traits::eof()); }

    // The next character of the current line; false at the line's end (its
    // LF consumed) or at the end of the data.
    bool Next(char& c)
    {
        const Traits::int_type got = m_in.sbumpc();
        if (Traits::eq_int_type(got, Traits::eof()))
            return false;
        c = Traits::to_char_type(got);
        if (c == LF)
            return false;
        if (c == CR && Traits::eq_int_type(m_in.sgetc(), Traits::to_int_type(LF))) {
            m_in.sbumpc();
            return false;
        }
        return true;
    }

private:
    std::streambuf& m_in;
};

// Reads the first line and tells whether it is exactly `header`. Stops as
// soon as the line can no longer match, so a huge first line costs nothing.
bool ReadHeader(CLineReader& lines, std::string_view header)
{
    if (lines.AtEnd())
        return false; // an empty file has no first line
    std::size_t length = 0;
    char c;
    while (lines.Next(c)) {
        if (length >= header.size() || header[length] != c)
            return false;
        ++length;
    }
    return length == header.size();
}

// The characters that the number rule skips before a sign or digits, as
// ParseDecimal itself sees them, so that the two can never disagree: a blank
// in front of "1" leaves the value 1, which only a blank, "+" and "0" do.
const std::array<bool, 256>& LeadingBlanks()
{
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> result{};
        for (int i = 0; i < 256; ++i) {
            const char probe[2] = {static_cast<char>(i), '1'};
            result[i] = i != '+' && i != '0' && ParseDecimal(std::string_view(probe, 2)) == 1;
        }
        return result;
    }();
    return table;
}

// Takes the characters of one field one at a time and keeps a short text that
// ParseDecimal and ParseMessage read exactly as they would read the whole
// field: leading blanks and leading zeros are dropped, the scan stops at the
// first character after the digits, and of a digit run longer than 20 only the
// last 20 are kept behind a "1". That is exact for both: such a run saturates
// ParseDecimal either way, and since 10^8 is a multiple of 256 only the last
// 8 digits decide the low byte.
class CFieldReducer {
public:
    void Put(char c)
    {
        if (m_state == State::Done)
            return;
        if (m_state == State::Lead) {
            if (LeadingBlanks()[static_cast<unsigned char>(c)])
                return;
            m_state = State::Digits;
            if (c == '+' || c == '-') {
                m_sign = c;
                return;
            }
        }
        if (c < '0' || c > '9') {
            m_state = State::Done;
            return;
        }
        if (c == '0' && m_count == 0)
            return; // a leading zero
        ++m_count;
        if (m_digits.size() == kKeep)
            m_digits.erase(0, 1);
        m_digits += c;
    }

    std::string Text() const
    {
        std::string text;
        if (m_sign != 0)
            text += m_sign;
        if (m_count > kKeep)
            text += '1';
        return text + m_digits;
    }

private:
    static constexpr std::size_t kKeep = 20;
    enum class State { Lead, Digits, Done };
    State m_state = State::Lead;
    char m_sign = 0;
    std::size_t m_count = 0; // significant digits seen
    std::string m_digits;    // the last kKeep of them
};

// The key of a gamepad line: its keyword if it is one, else its number.
class CKeyField {
public:
    void Put(char c)
    {
        if (m_length < kLongest)
            m_text[m_length] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (m_length <= kLongest)
            ++m_length; // kLongest + 1 means "longer than any keyword"
        m_number.Put(c);
    }

    // Control index: 0..3 for the keywords, else the decimal value + 3.
    long long ControlIndex() const
    {
        const std::string_view key(m_text, m_length <= kLongest ? m_length : 0);
        for (int i = 0; i < 4; ++i)
            if (m_length <= kLongest && key == kDirectionKeys[i])
                return i;
        return ParseDecimal(m_number.Text()) + 3;
    }

private:
    static constexpr std::size_t kLongest = 5; // "RIGHT"
    char m_text[kLongest] = {};
    std::size_t m_length = 0;
    CFieldReducer m_number;
};

// Reads one gamepad line and applies it to the table.
void ApplyPadLine(CLineReader& lines, std::uint8_t* padMsg)
{
    CKeyField key;
    CFieldReducer make;
    CFieldReducer brk; // stays empty, i.e. 0, when there is no second comma
    int commas = 0;
    char c;
    while (lines.Next(c)) {
        if (commas == 0) {
            if (c == ',')
                commas = 1;
            else
                key.Put(c);
        } else if (commas == 1) {
            if (c == ',')
                commas = 2;
            else
                make.Put(c);
        } else {
            brk.Put(c); // further commas belong to the break field
        }
    }
    if (commas == 0)
        return;
    const long long control = key.ControlIndex();
    if (control < 0 || control + PAD_BREAK_OFFSET >= PAD_MSG_SLOTS)
        return;
    padMsg[control] = ParseMessage(make.Text());
    padMsg[control + PAD_BREAK_OFFSET] = ParseMessage(brk.Text());
}

} // namespace

std::string FormatPadConfig(const std::uint8_t* padMsg)
{
    std::string out = PAD_CONFIG_HEADER;
    out += "\r\n";
    for (int c = 0; c < 4; ++c)
        AppendPadLine(out, kDirectionKeys[c], padMsg[c], padMsg[c + PAD_BREAK_OFFSET]);
    for (int n = 1; n <= 26; ++n)
        AppendPadLine(out, std::to_string(n).c_str(), padMsg[n + 3], padMsg[n + 3 + PAD_BREAK_OFFSET]);
    return out;
}

std::string FormatKeyConfig(const std::uint8_t* keyMsg)
{
    std::string out = KEY_CONFIG_HEADER;
    out += "\r\n";
    for (int i = 0; i < KEY_MSG_SLOTS; ++i) {
        if (keyMsg[i] == LF)
            out += CR;
        out += static_cast<char>(keyMsg[i]);
    }
    return out;
}

int ParsePadConfig(std::streambuf& in, std::uint8_t* padMsg)
{
    CLineReader lines(in);
    if (!ReadHeader(lines, PAD_CONFIG_HEADER))
        return -2;
    constexpr int kMaxLines = 57;
    for (int n = 0; n < kMaxLines && !lines.AtEnd(); ++n)
        ApplyPadLine(lines, padMsg);
    return 1;
}

int ParseKeyConfig(std::streambuf& in, std::uint8_t* keyMsg)
{
    CLineReader lines(in);
    if (!ReadHeader(lines, KEY_CONFIG_HEADER))
        return -2;
    for (int slot = 0; slot < KEY_MSG_SLOTS; ++slot) {
        const Traits::int_type got = in.sbumpc();
        if (Traits::eq_int_type(got, Traits::eof()))
            break;
        std::uint8_t byte = static_cast<std::uint8_t>(Traits::to_char_type(got));
        if (byte == CR && Traits::eq_int_type(in.sgetc(), Traits::to_int_type(LF))) {
            in.sbumpc();
            byte = LF;
        }
        keyMsg[slot] = byte;
    }
    return 1;
}
