#include "link/RCXProgramFile.h"

#include "platform/FileReadBuf.h"

#include <cstring>
#include <utility>

namespace {

constexpr std::uint8_t SIGNATURE[4] = {'R', 'C', 'X', 'I'};
constexpr std::size_t HEADER_SIZE = 12;
constexpr std::size_t CHUNK_HEAD_SIZE = 4;
constexpr std::size_t SYMBOL_HEAD_SIZE = 4;

std::size_t Padded(std::size_t length)
{
    return (length + 3) & ~static_cast<std::size_t>(3);
}

const char* ChunkTypeName(CRCXProgramFile::ChunkType type)
{
    switch (type) {
    case CRCXProgramFile::ChunkType::Task:
        return "task";
    case CRCXProgramFile::ChunkType::Subroutine:
        return "subroutine";
    case CRCXProgramFile::ChunkType::Sound:
        return "sound";
    }
    return "chunk";
}

std::string Hex4(unsigned value)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        s += DIGITS[(value >> shift) & 0xF];
    return s;
}

// Reads the file front to back, keeping the offset for the error texts.
class CReader {
public:
    CReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t At() const { return m_at; }
    std::size_t Left() const { return m_size - m_at; }
    std::uint8_t U8() { return m_data[m_at++]; }
    std::uint16_t U16()
    {
        const std::uint16_t v = static_cast<std::uint16_t>(m_data[m_at] | m_data[m_at + 1] << 8);
        m_at += 2;
        return v;
    }
    const std::uint8_t* Take(std::size_t n)
    {
        const std::uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

bool Fail(std::string& error, std::size_t at, const std::string& what)
{
    error = "at byte " + std::to_string(at) + ": " + what;
    return false;
}

std::string Ordinal(const char* what, std::size_t i, std::size_t count)
{
    return std::string(what) + " " + std::to_string(i + 1) + " of " + std::to_string(count);
}

bool ReadChunks(CReader& in, std::size_t count, CRCXProgramFile& file, std::string& error)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::string which = Ordinal("chunk", i, count);
        const std::size_t start = in.At();
        if (in.Left() < CHUNK_HEAD_SIZE)
            return Fail(error, start, which + ": the file ends inside its 4-byte header");
        const std::uint8_t type = in.U8();
        const std::uint8_t number = in.U8();
        const std::uint16_t length = in.U16();
        if (type > static_cast<std::uint8_t>(CRCXProgramFile::ChunkType::Sound))
            return Fail(error, start,
                        which + " has type " + std::to_string(type) +
                            "; a chunk is a task (0), a subroutine (1) or a sound (2)");
        CRCXProgramFile::Chunk chunk;
        chunk.type = static_cast<CRCXProgramFile::ChunkType>(type);
        chunk.number = number;
        const std::string named =
            which + " (" + ChunkTypeName(chunk.type) + " " + std::to_string(number) + ")";
        if (file.Find(chunk.type, number) != nullptr)
            return Fail(error, start, named + " is in the file twice");
        if (in.Left() < length)
            return Fail(error, in.At(),
                        named + " says " + std::to_string(length) +
                            " bytes of code, but the file ends after " + std::to_string(in.Left()));
        const std::uint8_t* code = in.Take(length);
        chunk.code.assign(code, code + length);
        const std::size_t padding = Padded(length) - length;
        if (in.Left() < padding)
            return Fail(error, in.At(), named + ": the file ends inside the padding after its code");
        in.Take(padding);
        file.chunks.push_back(std::move(chunk));
    }
    return true;
}

bool ReadSymbols(CReader& in, std::size_t count, CRCXProgramFile& file, std::string& error)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::string which = Ordinal("symbol", i, count);
        const std::size_t start = in.At();
        if (in.Left() < SYMBOL_HEAD_SIZE)
            return Fail(error, start, which + ": the file ends inside its 4-byte header");
        CRCXProgramFile::Symbol symbol;
        symbol.type = in.U8();
        symbol.index = in.U8();
        const std::uint8_t length = in.U8();
        in.U8(); // reserved
        if (in.Left() < length)
            return Fail(error, in.At(),
                        which + " says a name of " + std::to_string(length) +
                            " bytes, but the file ends after " + std::to_string(in.Left()));
        if (length == 0)
            return Fail(error, start,
                        which + ": its name length is 0, without room for the terminating zero");
        const char* name = reinterpret_cast<const char*>(in.Take(length));
        const void* zero = std::memchr(name, '\0', length);
        if (zero == nullptr)
            return Fail(error, start, which + ": its name has no terminating zero");
        if (zero != name + length - 1)
            return Fail(error, start, which + ": its name has a zero before its last byte");
        symbol.name.assign(name, length - 1);
        file.symbols.push_back(std::move(symbol));
    }
    return true;
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

bool CRCXProgramFile::Parse(const std::uint8_t* data, std::size_t size, CRCXProgramFile& out,
                            std::string& error)
{
    const std::size_t signatureBytes = size < sizeof SIGNATURE ? size : sizeof SIGNATURE;
    if (size == 0 || std::memcmp(data, SIGNATURE, signatureBytes) != 0) {
        error = "not an RCX program: it does not begin with \"RCXI\"";
        return false;
    }
    if (size < HEADER_SIZE) {
        error = "the file ends after " + std::to_string(size) + " bytes, inside the 12-byte header";
        return false;
    }
    CReader in(data, size);
    in.Take(sizeof SIGNATURE);
    CRCXProgramFile file;
    file.version = in.U16();
    if (file.version > FORMAT_VERSION)
        return Fail(error, 4,
                    "format version " + Hex4(file.version) + " is newer than " + Hex4(FORMAT_VERSION) +
                        ", the newest this program reads");
    const std::uint16_t chunkCount = in.U16();
    const std::uint16_t symbolCount = in.U16();
    file.target = in.U8();
    in.U8(); // reserved
    if (!ReadChunks(in, chunkCount, file, error) || !ReadSymbols(in, symbolCount, file, error))
        return false;
    if (in.Left() > 0)
        return Fail(error, in.At(),
                    std::to_string(in.Left()) + (in.Left() == 1 ? " byte follows" : " bytes follow") +
                        " the last symbol");
    out = std::move(file);
    return true;
}

bool CRCXProgramFile::Load(const std::string& path, CRCXProgramFile& out, std::string& error)
{
    std::string bytes;
    if (!ReadFileBytes(path, MAX_FILE_SIZE, bytes, error) ||
        !Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::vector<std::uint8_t> CRCXProgramFile::Encode() const
{
    std::vector<std::uint8_t> out(SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    Put16(out, version);
    Put16(out, static_cast<std::uint16_t>(chunks.size()));
    Put16(out, static_cast<std::uint16_t>(symbols.size()));
    out.push_back(target);
    out.push_back(0);
    for (const Chunk& chunk : chunks) {
        out.push_back(static_cast<std::uint8_t>(chunk.type));
        out.push_back(chunk.number);
        Put16(out, static_cast<std::uint16_t>(chunk.code.size()));
        out.insert(out.end(), chunk.code.begin(), chunk.code.end());
        out.resize(out.size() + Padded(chunk.code.size()) - chunk.code.size(), 0);
    }
    for (const Symbol& symbol : symbols) {
        out.push_back(symbol.type);
        out.push_back(symbol.index);
        out.push_back(static_cast<std::uint8_t>(symbol.name.size() + 1));
        out.push_back(0);
        out.insert(out.end(), symbol.name.begin(), symbol.name.end());
        out.push_back(0);
    }
    return out;
}

std::size_t CRCXProgramFile::Count(ChunkType type) const
{
    std::size_t n = 0;
    for (const Chunk& chunk : chunks)
        n += chunk.type == type;
    return n;
}

std::size_t CRCXProgramFile::CodeSize() const
{
    std::size_t n = 0;
    for (const Chunk& chunk : chunks)
        n += chunk.code.size();
    return n;
}

const CRCXProgramFile::Chunk* CRCXProgramFile::Find(ChunkType type, std::uint8_t number) const
{
    for (const Chunk& chunk : chunks)
        if (chunk.type == type && chunk.number == number)
            return &chunk;
    return nullptr;
}
