/*
 * Builds small download test files from one byte pattern, TestCode, wrapped either as an RCX
 * program file with one task or as an S-record image. Each file is written into its own new
 * temporary folder. A path is returned only when the write succeeded, else an empty string.
 */
#include "support/DownloadFiles.h"

#include "link/RCXProgramFile.h"
#include "link/SRecordImage.h"
#include "support/Files.h"
#include "support/TestEnv.h"

namespace zumi_test {

std::vector<std::uint8_t> TestCode(std::size_t size)
{
    std::vector<std::uint8_t> code(size);
    // Byte i is the low 8 bits of 0x13 + 5*i, giving 0x13, 0x18, 0x1D and so on; since 5 is odd,
    // all 256 values appear before the pattern repeats.
    for (std::size_t i = 0; i < size; ++i)
        code[i] = static_cast<std::uint8_t>(0x13 + i * 5);
    return code;
}

std::string WriteProgramFile(const std::string& name, std::size_t size)
{
    CRCXProgramFile file;
    file.chunks.push_back({CRCXProgramFile::ChunkType::Task, 0, TestCode(size)});
    const std::vector<std::uint8_t> bytes = file.Encode();
    const std::string path = MakeTempDir("program") + "/" + name;
    return WriteBytes(path, std::string(bytes.begin(), bytes.end())) ? path : std::string();
}

std::string WriteFirmwareFile(const std::string& name, std::size_t size)
{
    CSRecordImage image;
    image.start = 0x8000;
    image.entry = 0x8000;
    image.bytes = TestCode(size);
    const std::string path = MakeTempDir("firmware") + "/" + name;
    return WriteBytes(path, image.Format("firm")) ? path : std::string();
}

} // namespace zumi_test
