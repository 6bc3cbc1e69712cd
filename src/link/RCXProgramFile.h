#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A compiled RCX program as `nqc -O` writes it: an RCXI file. Little-endian:
//   header   "RCXI", u16 format version (0x0102), u16 chunk count,
//            u16 symbol count, u8 target (3 for the RCX 2), u8 reserved;
//   chunks   each u8 type (0 task, 1 subroutine, 2 sound), u8 number,
//            u16 code length, then the code, padded with zeros to 4 bytes;
//   symbols  each u8 type (0 task, 1 subroutine, 2 variable), u8 index,
//            u8 name length (the terminating zero included), u8 reserved,
//            then the name.
// Reading is strict and pure over bytes: anything the format does not allow
// (a short file, an unknown chunk type, a chunk given twice, a name without
// its zero, bytes after the last symbol) is an error that says what is wrong
// and at which byte. Reserved and padding bytes are not checked. Plain data:
// one thread at a time per instance; Parse, Load and Encode keep no state.
class CRCXProgramFile {
public:
    static constexpr std::uint16_t FORMAT_VERSION = 0x0102; // the newest format read
    static constexpr std::uint8_t TARGET_RCX = 0;
    static constexpr std::uint8_t TARGET_RCX2 = 3;
    // Files larger than this are refused before they are read.
    static constexpr std::size_t MAX_FILE_SIZE = 1024 * 1024;

    enum class ChunkType : std::uint8_t { Task = 0, Subroutine = 1, Sound = 2 };

    struct Chunk {
        ChunkType type = ChunkType::Task;
        std::uint8_t number = 0;
        std::vector<std::uint8_t> code;
    };

    struct Symbol {
        std::uint8_t type = 0; // 0 task, 1 subroutine, 2 variable; others are kept as they are
        std::uint8_t index = 0;
        std::string name;
    };

    std::uint16_t version = FORMAT_VERSION;
    std::uint8_t target = TARGET_RCX2;
    std::vector<Chunk> chunks; // in file order
    std::vector<Symbol> symbols;

    // Reads an RCXI file from its bytes. On failure returns false, leaves
    // `out` as it was and sets `error` ("at byte 12: chunk 1 of 3 has type 7;
    // a chunk is a task (0), a subroutine (1) or a sound (2)").
    static bool Parse(const std::uint8_t* data, std::size_t size, CRCXProgramFile& out, std::string& error);
    // Reads the file at `path`. The error names the file: "drive.rcx: not an
    // RCX program: it does not begin with \"RCXI\"", "drive.rcx: cannot open
    // it: No such file or directory".
    static bool Load(const std::string& path, CRCXProgramFile& out, std::string& error);

    // The file's bytes, padding and reserved bytes zero. Parse(Encode()) gives
    // this object back.
    std::vector<std::uint8_t> Encode() const;

    // How many chunks of a type the file holds, and their code bytes in all.
    std::size_t Count(ChunkType type) const;
    std::size_t CodeSize() const;
    // The chunk of a type and number, or null.
    const Chunk* Find(ChunkType type, std::uint8_t number) const;
};
