// libFuzzer target: arbitrary bytes into the stream-level configuration
// reader, for a gamepad record and for the keyboard record.
//
// Every input is read three ways: from one whole buffer, from a buffer that
// hands out a few bytes at a time (so that a CR LF pair, the header and the
// body straddle refills), and from a buffer that fails with a read error part
// way through. Each read is checked against a plain reference reader written
// over the whole input at once, which uses the number rule on whole fields:
//   - the result is 1, -1 or -2, and -1 only where the read error was hit;
//   - a result of 1 gives exactly the reference tables; -1 and -2 leave the
//     record exactly as it was (every table, every flag, the name);
//   - a gamepad record's slots 54..56 hold a file value only where a line for
//     keys 27..29 set it, and no file ever carries them: saving the loaded
//     record and reading it back gives slots 0..53 again and 0 in 54..56;
//   - nothing outside the message tables ever changes.
// A failed property prints what differed and aborts, which libFuzzer reports
// as a crash and keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "common/Decimal.h"
#include "model/DevInfo.h"

namespace {

[[noreturn]] void Fail(const char* what, int detail)
{
    std::fprintf(stderr, "config reader property failed: %s (%d)\n", what, detail);
    std::abort();
}

void Check(bool ok, const char* what, int detail = 0)
{
    if (!ok)
        Fail(what, detail);
}

// A stream buffer over fixed bytes that refills `chunk` bytes at a time and,
// when `failAt` is not npos, throws a read error once a refill would reach
// that offset.
class CChunkBuf : public std::streambuf {
public:
    CChunkBuf(const std::uint8_t* data, std::size_t size, std::size_t chunk, std::size_t failAt)
        : m_data(reinterpret_cast<const char*>(data)), m_size(size), m_chunk(chunk), m_failAt(failAt)
    {
        setg(nullptr, nullptr, nullptr);
    }

    bool HitFailure() const { return m_failed; }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (m_next >= m_size)
            return traits_type::eof();
        if (m_failAt != std::string::npos && m_next >= m_failAt) {
            m_failed = true;
            throw std::ios_base::failure("read error");
        }
        std::size_t take = m_size - m_next < m_chunk ? m_size - m_next : m_chunk;
        if (m_failAt != std::string::npos && m_next + take > m_failAt)
            take = m_failAt - m_next;
        char* begin = const_cast<char*>(m_data + m_next);
        setg(begin, begin, begin + take);
        m_next += take;
        return traits_type::to_int_type(*gptr());
    }

private:
    const char* m_data;
    std::size_t m_size;
    std::size_t m_chunk;
    std::size_t m_failAt;
    std::size_t m_next = 0;
    bool m_failed = false;
};

// ------------------------------------------------------------ the reference

struct Expected {
    int result = -2;
    std::uint8_t pad[PAD_MSG_SLOTS] = {};
    std::uint8_t keys[KEY_MSG_SLOTS] = {};
    bool highSlotSet[3] = {}; // slots 54..56 named by some line
};

// Splits the input into lines: a line ends at LF, a CR right before that LF
// is dropped, the last line may lack its LF, and nothing after a final LF is
// a line.
std::vector<std::string_view> Lines(std::string_view all, std::size_t* headerEnd)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t lf = all.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? all.size() : lf;
        std::string_view line = all.substr(start, end - start);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = lf == std::string_view::npos ? all.size() : lf + 1;
        if (lines.size() == 1 && headerEnd != nullptr)
            *headerEnd = start;
    }
    return lines;
}

void ExpectPad(std::string_view all, Expected& e)
{
    const std::vector<std::string_view> lines = Lines(all, nullptr);
    if (lines.empty() || lines[0] != "ZUMI") {
        e.result = -2;
        return;
    }
    e.result = 1;
    for (std::size_t n = 1; n < lines.size() && n <= 57; ++n) {
        const std::string_view line = lines[n];
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos)
            continue;
        std::string key(line.substr(0, comma));
        const std::string_view rest = line.substr(comma + 1);
        const std::size_t second = rest.find(',');
        const std::string_view make = second == std::string_view::npos ? rest : rest.substr(0, second);
        const std::string_view brk =
            second == std::string_view::npos ? std::string_view("0") : rest.substr(second + 1);
        for (char& c : key)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        long long control;
        if (key == "UP")
            control = 0;
        else if (key == "DOWN")
            control = 1;
        else if (key == "RIGHT")
            control = 2;
        else if (key == "LEFT")
            control = 3;
        else
            control = ParseDecimal(key) + 3;
        if (control < 0 || control > 32)
            continue;
        e.pad[control] = ParseMessage(make);
        e.pad[control + 24] = ParseMessage(brk);
        if (control + 24 >= 54)
            e.highSlotSet[control + 24 - 54] = true;
    }
}

void ExpectKeyboard(std::string_view all, const std::uint8_t* before, Expected& e)
{
    std::memcpy(e.keys, before, KEY_MSG_SLOTS);
    std::size_t bodyStart = all.size();
    const std::vector<std::string_view> lines = Lines(all, &bodyStart);
    if (lines.empty() || lines[0] != "ZUMI-KB") {
        e.result = -2;
        return;
    }
    e.result = 1;
    std::size_t at = bodyStart;
    for (int slot = 0; slot < KEY_MSG_SLOTS && at < all.size(); ++slot) {
        std::uint8_t byte = static_cast<std::uint8_t>(all[at++]);
        if (byte == 13 && at < all.size() && all[at] == '\n') {
            ++at;
            byte = 10;
        }
        e.keys[slot] = byte;
    }
}

// ------------------------------------------------------------ the record

// Fills everything a load could touch with values no file yields by chance.
void Prefill(CDevInfo& info, int type, std::uint8_t seed)
{
    info.m_nType = type;
    info.m_nInstance = 7;
    info.m_strName = "fuzzed record";
    for (int i = 0; i < PAD_MSG_SLOTS; ++i)
        info.m_padMsg[i] = static_cast<std::uint8_t>(seed + 3 * i);
    for (int slot = 54; slot < PAD_MSG_SLOTS; ++slot)
        info.m_padMsg[slot] = 0xA5; // the sentinel of the slots no file carries
    for (int i = 0; i < KEY_MSG_SLOTS; ++i)
        info.m_keyMsg[i] = static_cast<std::uint8_t>(seed * 7 + i);
    std::memset(info.m_padBtnDown, 0x11, sizeof info.m_padBtnDown);
    std::memset(info.m_padDirDown, 0x22, sizeof info.m_padDirDown);
    std::memset(info.m_keyDown, 0x33, sizeof info.m_keyDown);
}

void CheckUntouchedParts(const CDevInfo& info, int type)
{
    Check(info.m_nType == type, "type changed");
    Check(info.m_nInstance == 7, "instance changed");
    Check(info.m_strName == "fuzzed record", "name changed");
    for (std::uint8_t b : info.m_padBtnDown)
        Check(b == 0x11, "button flags changed");
    for (std::uint8_t b : info.m_padDirDown)
        Check(b == 0x22, "direction flags changed");
    for (std::uint8_t b : info.m_keyDown)
        Check(b == 0x33, "key flags changed");
    Check(info.m_pOwner == nullptr && info.m_pDevice == nullptr && info.m_pDevice2 == nullptr,
          "device pointers changed");
}

// The saved form of a loaded gamepad record carries slots 0..53 and never
// 54..56; the saved form of a keyboard record carries the 240 slots.
void CheckRoundTrip(const CDevInfo& loaded, int type)
{
    std::ostringstream out;
    Check(loaded.WriteConfig(out) == 1, "write of a loaded record failed", type);
    std::istringstream in(out.str());
    CDevInfo again;
    Prefill(again, type, 91);
    Check(again.ReadConfig(in) == 1, "saved file does not load", type);
    for (int i = 0; i < PAD_MSG_SLOTS; ++i) {
        const std::uint8_t want = type == DEVTYPE_PAD && i < 54 ? loaded.m_padMsg[i] : 0;
        Check(again.m_padMsg[i] == want, "round trip of the gamepad table", i);
    }
    if (type == DEVTYPE_KEYBOARD)
        Check(std::memcmp(again.m_keyMsg, loaded.m_keyMsg, KEY_MSG_SLOTS) == 0,
              "round trip of the key table");
}

enum class Reading { Whole, Chunked, Failing };

void ReadOnce(const std::uint8_t* data, std::size_t size, int type, Reading how)
{
    CDevInfo info;
    Prefill(info, type, static_cast<std::uint8_t>(size));
    std::uint8_t padBefore[PAD_MSG_SLOTS];
    std::uint8_t keysBefore[KEY_MSG_SLOTS];
    std::memcpy(padBefore, info.m_padMsg, sizeof padBefore);
    std::memcpy(keysBefore, info.m_keyMsg, sizeof keysBefore);

    Expected e;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    if (type == DEVTYPE_PAD)
        ExpectPad(all, e);
    else
        ExpectKeyboard(all, keysBefore, e);

    int result;
    bool hitFailure = false;
    if (how == Reading::Whole) {
        std::istringstream in{std::string(all)};
        result = info.ReadConfig(in);
    } else {
        const std::size_t chunk = 1 + size % 5;
        const std::size_t failAt = how == Reading::Failing ? size / 2 : std::string::npos;
        CChunkBuf buffer(data, size, chunk, failAt);
        std::istream in(&buffer);
        result = info.ReadConfig(in);
        hitFailure = buffer.HitFailure();
    }

    Check(result == 1 || result == -1 || result == -2, "result outside 1/-1/-2", result);
    Check((result == -1) == hitFailure, "-1 without a read error, or a read error not reported", result);
    if (!hitFailure)
        Check(result == e.result, "result differs from the reference", result);
    CheckUntouchedParts(info, type);

    if (result != 1) {
        Check(std::memcmp(info.m_padMsg, padBefore, sizeof padBefore) == 0,
              "failed load changed the gamepad table");
        Check(std::memcmp(info.m_keyMsg, keysBefore, sizeof keysBefore) == 0,
              "failed load changed the key table");
        return;
    }
    for (int i = 0; i < PAD_MSG_SLOTS; ++i)
        Check(info.m_padMsg[i] == e.pad[i], "gamepad slot differs from the reference", i);
    for (int slot = 54; slot < PAD_MSG_SLOTS; ++slot)
        Check(e.highSlotSet[slot - 54] || info.m_padMsg[slot] == 0,
              "slot 54..56 written without a line for it", slot);
    if (type == DEVTYPE_KEYBOARD)
        Check(std::memcmp(info.m_keyMsg, e.keys, KEY_MSG_SLOTS) == 0, "key table differs from the reference");
    else
        Check(std::memcmp(info.m_keyMsg, keysBefore, sizeof keysBefore) == 0,
              "gamepad load changed the key table");
    CheckRoundTrip(info, type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (int type : {DEVTYPE_PAD, DEVTYPE_KEYBOARD})
        for (Reading how : {Reading::Whole, Reading::Chunked, Reading::Failing})
            ReadOnce(data, size, type, how);
    return 0;
}
