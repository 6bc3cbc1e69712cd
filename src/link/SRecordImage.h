#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A firmware image from an S-record file (the .lgo files of the RCX, .srec).
// One record a line: 'S', the type digit, the byte count, the address, the
// data, and a checksum that makes the low byte of the sum of count, address
// and data bytes 0xFF. S0 (header) and S5/S6 (record counts) are checked and
// skipped; S1/S2/S3 carry data at 16/24/32-bit addresses; S7/S8/S9 give the
// entry address. Blank lines and CR LF line ends are fine; hex digits in
// either case.
// The image runs from the lowest data address to the end of the highest
// record, gaps filled with zeros; every address lies below 0x10000, the
// brick's address space. A byte given twice is an error. Errors name the
// line and what is wrong ("line 12: the checksum is 0x3a; the record needs
// 0x3b"). Plain data: one thread at a time per instance; the static
// functions keep no state.
class CSRecordImage {
public:
    static constexpr std::uint32_t ADDRESS_LIMIT = 0x10000;
    // Files larger than this are refused before they are read.
    static constexpr std::size_t MAX_FILE_SIZE = 4 * 1024 * 1024;

    std::uint16_t start = 0; // the address of bytes[0]
    std::uint16_t entry = 0; // where the firmware starts (S7/S8/S9), else `start`;
                             // the address that begin firmware announces
    std::vector<std::uint8_t> bytes;

    // Reads S-record text. On failure returns false, leaves `out` as it was
    // and sets `error`.
    static bool Parse(const std::string& text, CSRecordImage& out, std::string& error);
    // Reads the file at `path`; the error names the file.
    static bool Load(const std::string& path, CSRecordImage& out, std::string& error);

    // S-record text for this image: an S0 header naming `name`, S1 records of
    // `perLine` bytes, an S9 record with the entry address.
    std::string Format(const std::string& name = "image", std::size_t perLine = 32) const;

    // The checksum that begin firmware carries (RCXFirmwareChecksum).
    std::uint16_t Checksum() const;
};
