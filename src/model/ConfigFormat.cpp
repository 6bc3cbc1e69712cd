#include "model/ConfigFormat.h"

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

// The keys of the four direction lines, in control-code order.
const char* const DIRECTION_KEYS[PAD_DIRECTION_COUNT] = {"UP", "DOWN", "RIGHT", "LEFT"};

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

// The key of a gamepad line: its keyword if it is one, else its number.
class CKeyField {
public:
    void Put(char c)
    {
        if (m_length < LONGEST_KEY)
            m_text[m_length] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (m_length <= LONGEST_KEY)
            ++m_length; // LONGEST_KEY + 1 means "longer than any keyword"
        m_number.Put(c);
    }

    // Control code: 0..3 for the keywords, else that of the button numbered
    // by the field (so "0" is Left: the numbers and the codes overlap there).
    long long ControlIndex() const
    {
        const std::string_view key(m_text, m_length <= LONGEST_KEY ? m_length : 0);
        for (int i = 0; i < PAD_DIRECTION_COUNT; ++i)
            if (m_length <= LONGEST_KEY && key == DIRECTION_KEYS[i])
                return i;
        return PadButtonToCode(m_number.Value());
    }

private:
    static constexpr std::size_t LONGEST_KEY = 5; // "RIGHT"
    char m_text[LONGEST_KEY] = {};
    std::size_t m_length = 0;
    CDecimalReader m_number;
};

// Reads one gamepad line and applies it to the table.
void ApplyPadLine(CLineReader& lines, std::uint8_t* padMsg)
{
    CKeyField key;
    CDecimalReader make;
    CDecimalReader brk; // reads 0 when there is no second comma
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
    padMsg[control] = make.Message();
    padMsg[control + PAD_BREAK_OFFSET] = brk.Message();
}

} // namespace

std::string FormatPadConfig(const std::uint8_t* padMsg)
{
    std::string out = PAD_CONFIG_HEADER;
    out += "\r\n";
    for (int c = 0; c < PAD_DIRECTION_COUNT; ++c)
        AppendPadLine(out, DIRECTION_KEYS[c], padMsg[c], padMsg[c + PAD_BREAK_OFFSET]);
    for (int n = 1; n <= PAD_FILE_BUTTONS; ++n) {
        const int code = PadButtonToCode(n);
        AppendPadLine(out, std::to_string(n).c_str(), padMsg[code], padMsg[code + PAD_BREAK_OFFSET]);
    }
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
    // Up to one line per message slot is read after the first; further lines
    // have no effect.
    for (int n = 0; n < PAD_MSG_SLOTS && !lines.AtEnd(); ++n)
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
