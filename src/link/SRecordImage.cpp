#include "link/SRecordImage.h"

#include "link/RCXPacket.h"
#include "platform/FileReadBuf.h"

#include <utility>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Hex(std::uint32_t value, int digits)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string s;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        s += DIGITS[(value >> shift) & 0xF];
    return s;
}

// An address in hex: 4 digits, or 6 or 8 where it needs them.
std::string HexAddress(std::uint32_t address)
{
    int digits = 4;
    while (digits < 8 && (address >> (4 * digits)) != 0)
        digits += 2;
    return "0x" + Hex(address, digits);
}

// The address width in bytes of each record type, 0 for a type not used.
int AddressBytes(int type)
{
    static const int WIDTH[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    return WIDTH[type];
}

// One decoded record.
struct Record {
    int type = 0;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

// Decodes one line (without its line end) into `rec`; false with `error`.
bool DecodeLine(const std::string& line, Record& rec, std::string& error)
{
    if (line[0] != 'S') {
        error = "a record begins with 'S', not '" + line.substr(0, 1) + "'";
        return false;
    }
    if (line.size() < 2 || line[1] < '0' || line[1] > '9' || AddressBytes(line[1] - '0') == 0) {
        error = "'" + line.substr(0, 2) + "' is not a record type of an image (S0-S3, S5-S9)";
        return false;
    }
    rec.type = line[1] - '0';
    std::vector<std::uint8_t> bytes; // count, address, data, checksum
    for (std::size_t i = 2; i < line.size(); i += 2) {
        const int hi = HexDigit(line[i]);
        const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : 0;
        if (hi < 0 || lo < 0) {
            const std::size_t bad = hi < 0 ? i : i + 1;
            error =
                "'" + line.substr(bad, 1) + "' (column " + std::to_string(bad + 1) + ") is not a hex digit";
            return false;
        }
        if (i + 1 >= line.size()) {
            error = "the record has an odd number of hex digits";
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    const int width = AddressBytes(rec.type);
    if (bytes.empty() || bytes[0] != bytes.size() - 1) {
        error = "the byte count says " + std::to_string(bytes.empty() ? 0 : bytes[0]) + ", but " +
                std::to_string(bytes.empty() ? 0 : bytes.size() - 1) + " bytes follow it";
        return false;
    }
    if (bytes.size() < static_cast<std::size_t>(width) + 2) {
        error = "the record is too short for its " + std::to_string(width) + "-byte address and checksum";
        return false;
    }
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    const std::uint8_t want = static_cast<std::uint8_t>(~sum);
    if (bytes.back() != want) {
        error = "the checksum is 0x" + Hex(bytes.back(), 2) + "; the record needs 0x" + Hex(want, 2);
        return false;
    }
    for (int i = 0; i < width; ++i)
        rec.address = rec.address << 8 | bytes[1 + static_cast<std::size_t>(i)];
    rec.data.assign(bytes.begin() + 1 + width, bytes.end() - 1);
    return true;
}

// The image being built: which bytes are given, and the entry.
struct Builder {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(CSRecordImage::ADDRESS_LIMIT, 0);
    std::vector<bool> given = std::vector<bool>(CSRecordImage::ADDRESS_LIMIT, false);
    std::uint32_t low = CSRecordImage::ADDRESS_LIMIT;
    std::uint32_t high = 0; // one past the highest byte given
    std::size_t dataRecords = 0;
    bool hasEntry = false;
    std::uint32_t entry = 0;

    bool Add(const Record& rec, std::string& error)
    {
        switch (rec.type) {
        case 1:
        case 2:
        case 3:
            return AddData(rec, error);
        case 5:
        case 6:
            if (rec.address != dataRecords) {
                error = "the record count says " + std::to_string(rec.address) + " data records, but " +
                        std::to_string(dataRecords) + " come before it";
                return false;
            }
            return true;
        case 7:
        case 8:
        case 9:
            if (hasEntry) {
                error = "a second entry address";
                return false;
            }
            if (rec.address >= CSRecordImage::ADDRESS_LIMIT) {
                error = "the entry address " + HexAddress(rec.address) + " lies beyond 0xffff";
                return false;
            }
            hasEntry = true;
            entry = rec.address;
            return true;
        default:
            return true; // S0: the header
        }
    }

    bool AddData(const Record& rec, std::string& error)
    {
        ++dataRecords;
        if (rec.data.empty())
            return true;
        const std::uint64_t end = static_cast<std::uint64_t>(rec.address) + rec.data.size();
        if (end > CSRecordImage::ADDRESS_LIMIT) {
            error = "the data at " + HexAddress(rec.address) + " runs beyond 0xffff";
            return false;
        }
        for (std::size_t i = 0; i < rec.data.size(); ++i) {
            const std::size_t at = rec.address + i;
            if (given[at]) {
                error = "the byte at " + HexAddress(static_cast<std::uint32_t>(at)) + " is given twice";
                return false;
            }
            given[at] = true;
            memory[at] = rec.data[i];
        }
        low = rec.address < low ? rec.address : low;
        high = end > high ? static_cast<std::uint32_t>(end) : high;
        return true;
    }
};

} // namespace

bool CSRecordImage::Parse(const std::string& text, CSRecordImage& out, std::string& error)
{
    Builder image;
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        Record rec;
        if (!DecodeLine(line, rec, error) || !image.Add(rec, error)) {
            error = "line " + std::to_string(lineNumber) + ": " + error;
            return false;
        }
    }
    if (image.high == 0) {
        error = "no data records (S1, S2 or S3)";
        return false;
    }
    CSRecordImage result;
    result.start = static_cast<std::uint16_t>(image.low);
    result.entry = static_cast<std::uint16_t>(image.hasEntry ? image.entry : image.low);
    result.bytes.assign(image.memory.begin() + image.low, image.memory.begin() + image.high);
    out = std::move(result);
    return true;
}

bool CSRecordImage::Load(const std::string& path, CSRecordImage& out, std::string& error)
{
    std::string text;
    if (!ReadFileBytes(path, MAX_FILE_SIZE, text, error) || !Parse(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string CSRecordImage::Format(const std::string& name, std::size_t perLine) const
{
    std::string text;
    const auto record = [&text](char type, std::uint32_t address, const std::uint8_t* data, std::size_t n) {
        std::uint8_t sum = static_cast<std::uint8_t>(n + 3);
        std::string line =
            std::string("S") + type + Hex(static_cast<std::uint32_t>(n + 3), 2) + Hex(address, 4);
        sum = static_cast<std::uint8_t>(sum + (address >> 8) + (address & 0xFF));
        for (std::size_t i = 0; i < n; ++i) {
            line += Hex(data[i], 2);
            sum = static_cast<std::uint8_t>(sum + data[i]);
        }
        text += line + Hex(static_cast<std::uint8_t>(~sum), 2) + "\n";
    };
    record('0', 0, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    if (perLine == 0)
        perLine = 32;
    for (std::size_t at = 0; at < bytes.size(); at += perLine) {
        const std::size_t n = bytes.size() - at < perLine ? bytes.size() - at : perLine;
        record('1', static_cast<std::uint32_t>(start + at), bytes.data() + at, n);
    }
    record('9', entry, nullptr, 0);
    return text;
}

std::uint16_t CSRecordImage::Checksum() const
{
    return RCXFirmwareChecksum(bytes.data(), bytes.size());
}
