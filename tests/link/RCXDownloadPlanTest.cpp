// The requests of a program download and of a firmware download, worked out
// from the loaded files: order, parameters, block sizes and numbers, and
// the files the RCX cannot take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/RCXDownloadPlan.h"
#include "link/RCXProgramFile.h"
#include "link/SRecordImage.h"

using Bytes = std::vector<std::uint8_t>;
using Chunk = CRCXProgramFile::Chunk;
using ChunkType = CRCXProgramFile::ChunkType;

namespace {

// Byte i is seed + 7*i cut to 8 bits (seed 3 gives 3, 10, 17, ...), so neighbouring bytes differ
// and data that is dropped, doubled or reordered across blocks no longer compares equal to the
// chunk.
Bytes Code(std::size_t size, std::uint8_t seed)
{
    Bytes code(size);
    for (std::size_t i = 0; i < size; ++i)
        code[i] = static_cast<std::uint8_t>(seed + i * 7);
    return code;
}

// Only the chunks are set; every other field of the file keeps its default, and a test that needs
// a target sets it afterwards.
CRCXProgramFile Program(std::vector<Chunk> chunks)
{
    CRCXProgramFile file;
    file.chunks = std::move(chunks);
    return file;
}

// The opcodes come in plan order, so a test can compare the whole request sequence at once, blocks
// included.
std::vector<std::uint8_t> Opcodes(const RCXDownloadPlan& plan)
{
    std::vector<std::uint8_t> ops;
    for (const RCXStep& step : plan.steps)
        ops.push_back(step.opcode);
    return ops;
}

// The blocks of the plan's part `part`: their numbers as sent and their data.
struct Sent {
    std::vector<std::uint16_t> numbers;
    Bytes data;
};
// Only BlockStatus steps of the given part count. Each one's params must parse as a block with a
// right checksum and exactly step.bytes of data. Numbers and data are gathered in step order, so
// equal data proves the blocks cover the chunk exactly once and in order.
Sent BlocksOf(const RCXDownloadPlan& plan, std::size_t part)
{
    Sent sent;
    for (const RCXStep& step : plan.steps) {
        if (step.check != RCXStep::Check::BlockStatus || step.part != part)
            continue;
        RCXBlock block;
        EXPECT_TRUE(RCXBlock::Parse(step.params, block));
        EXPECT_TRUE(block.ChecksumRight());
        EXPECT_EQ(block.data.size(), step.bytes);
        sent.numbers.push_back(block.number);
        sent.data.insert(sent.data.end(), block.data.begin(), block.data.end());
    }
    return sent;
}

} // namespace

// 119 bytes go in six blocks, five numbered 1 to 5 and the last numbered 0. The slot chosen by the
// user turns into the selected value slot minus one, clamped: 1 gives 0, 5 gives 4, 0 stays 0 and
// 9 stays 4.
TEST(RCXDownloadPlanTest, AProgramGoesInTheOrderTheBrickExpects)
{
    // One task of 119 bytes, like the getting-started program.
    const Bytes code = Code(119, 3);
    const CRCXProgramFile file = Program({{ChunkType::Task, 0, code}});
    const struct {
        int slot;
        bool run;
        std::uint8_t selected;
    } cases[] = {{1, false, 0}, {5, true, 4}, {3, true, 2}, {0, false, 0}, {9, false, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        const RCXDownloadPlan plan = PlanProgram(file, c.slot, c.run);
        // The six 0x45 steps are the blocks. 0x51 with the download sound closes every plan, and
        // 0x71 is added only when the program is to be run.
        Bytes expected = {0x10, 0x50, 0x91, 0x40, 0x70, 0x25, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x51};
        if (c.run)
            expected.push_back(0x71);
        EXPECT_EQ(Opcodes(plan), expected);
        EXPECT_EQ(plan.steps[2].params, Bytes{c.selected});
        // The begin request has the chunk number in its second byte and the length, 119, in its
        // fourth byte with the high byte after it.
        EXPECT_EQ(plan.steps[5].params, (Bytes{0, 0, 0, 119, 0}));
        EXPECT_EQ(plan.steps[5].check, RCXStep::Check::BeginStatus);
        EXPECT_EQ(plan.steps[12].params, Bytes{RCX_DOWNLOAD_SOUND});
        if (c.run) {
            EXPECT_EQ(plan.steps[13].params, Bytes{0});
        }
        const Sent sent = BlocksOf(plan, 0);
        EXPECT_EQ(sent.numbers, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 0}));
        EXPECT_EQ(sent.data, code);
        EXPECT_EQ(plan.totalBytes, 119u);
        EXPECT_EQ(plan.totalBlocks, 6u);
        ASSERT_EQ(plan.parts.size(), 1u);
        EXPECT_EQ(plan.parts[0].name, "task 0");
        EXPECT_EQ(plan.parts[0].blocks, 6u);
    }
}

// A subroutine begins with 0x35 and a task with 0x25. The empty task 1 still gets a begin but no
// blocks. A part's only block is numbered 0 because it is also its last, so 20 bytes give {0}
// while 40 and 21 bytes give {1, 0}.
TEST(RCXDownloadPlanTest, EveryTaskAndSubroutineInFileOrderWithItsOwnNumbering)
{
    const CRCXProgramFile file = Program({{ChunkType::Subroutine, 2, Code(40, 1)},
                                          {ChunkType::Task, 0, Code(20, 2)},
                                          {ChunkType::Task, 1, Code(0, 3)},
                                          {ChunkType::Subroutine, 0, Code(21, 4)}});
    const RCXDownloadPlan plan = PlanProgram(file, 1, false);
    EXPECT_EQ(Opcodes(plan), (Bytes{0x10, 0x50, 0x91, 0x40, 0x70, 0x35, 0x45, 0x45, 0x25, 0x45, 0x25, 0x35,
                                    0x45, 0x45, 0x51}));
    ASSERT_EQ(plan.parts.size(), 4u);
    const struct {
        const char* name;
        std::vector<std::uint16_t> numbers;
        Bytes begin;
    } parts[] = {
        {"subroutine 2", {1, 0}, {0, 2, 0, 40, 0}},
        {"task 0", {0}, {0, 0, 0, 20, 0}},
        {"task 1", {}, {0, 1, 0, 0, 0}},
        {"subroutine 0", {1, 0}, {0, 0, 0, 21, 0}},
    };
    // Parts keep file order, so part i must carry exactly chunk i's code.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(parts[i].name);
        EXPECT_EQ(plan.parts[i].name, parts[i].name);
        EXPECT_EQ(BlocksOf(plan, i).numbers, parts[i].numbers);
        EXPECT_EQ(BlocksOf(plan, i).data, file.chunks[i].code);
        EXPECT_EQ(plan.parts[i].blocks, parts[i].numbers.size());
    }
    std::vector<Bytes> begins;
    for (const RCXStep& step : plan.steps)
        if (step.check == RCXStep::Check::BeginStatus)
            begins.push_back(step.params);
    EXPECT_EQ(begins, (std::vector<Bytes>{parts[0].begin, parts[1].begin, parts[2].begin, parts[3].begin}));
    // 40 + 20 + 0 + 21 = 81 bytes, in 2 + 1 + 0 + 2 = 5 blocks.
    EXPECT_EQ(plan.totalBytes, 81u);
    EXPECT_EQ(plan.totalBlocks, 5u);
    // A block is numbered for the user within its part.
    std::vector<std::size_t> ordinals;
    for (const RCXStep& step : plan.steps)
        if (step.check == RCXStep::Check::BlockStatus)
            ordinals.push_back(step.block);
    // Ordinals restart at 1 for each part and skip the empty task: 1, 2 | 1 | 1, 2.
    EXPECT_EQ(ordinals, (std::vector<std::size_t>{1, 2, 1, 1, 2}));
}

// 0x4C00 + 300 = 19756 bytes go in blocks of 200. There is one step each for ping, delete and
// begin, then the blocks, then the unlock.
TEST(RCXDownloadPlanTest, FirmwareGoesInBlocksOf200WithTheChecksumAndTheUnlock)
{
    CSRecordImage image;
    image.start = 0x8000;
    image.entry = 0x8000;
    image.bytes = Code(0x4C00 + 300, 5); // the checksum covers 0x4C00 bytes only
    const RCXDownloadPlan plan = PlanFirmware(image);
    // This is ceiling division: (19756 + 199) / 200 = 99 blocks, the last one holding 156 bytes.
    const std::size_t blocks = (image.bytes.size() + 199) / 200;
    ASSERT_EQ(plan.steps.size(), 3 + blocks + 1);
    EXPECT_EQ(plan.steps[0].opcode, RCX_OP_PING);
    EXPECT_EQ(plan.steps[1].opcode, RCX_OP_DELETE_FIRMWARE);
    EXPECT_EQ(plan.steps[1].params, (Bytes{1, 3, 5, 7, 11}));
    EXPECT_EQ(plan.steps[2].opcode, RCX_OP_BEGIN_FIRMWARE);
    // The checksum is a 16-bit wrapping sum of the first 0x4C00 bytes only. The begin params carry
    // it low byte first, after the start address 0x8000, which is also low byte first.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 0x4C00; ++i)
        sum = static_cast<std::uint16_t>(sum + image.bytes[i]);
    EXPECT_EQ(plan.steps[2].params, (Bytes{0x00, 0x80, static_cast<std::uint8_t>(sum & 0xFF),
                                           static_cast<std::uint8_t>(sum >> 8), 0}));
    EXPECT_EQ(plan.steps.back().opcode, RCX_OP_UNLOCK_FIRMWARE);
    EXPECT_EQ(plan.steps.back().params, (Bytes{'L', 'E', 'G', 'O', 0xAE}));
    EXPECT_EQ(plan.steps.back().check, RCXStep::Check::UnlockReply);
    const Sent sent = BlocksOf(plan, 0);
    EXPECT_EQ(sent.data, image.bytes);
    ASSERT_EQ(sent.numbers.size(), blocks);
    // Blocks 1 to 98 keep their order number, and the last one is numbered 0, as with a program.
    for (std::size_t i = 0; i + 1 < blocks; ++i)
        EXPECT_EQ(sent.numbers[i], i + 1);
    EXPECT_EQ(sent.numbers.back(), 0);
    EXPECT_EQ(plan.parts[0].name, "the firmware");
    EXPECT_EQ(plan.totalBytes, image.bytes.size());
}

// Each case names the file's one problem: a target other than the two RCX targets, a sound chunk
// (counted from 1), or no task 0.
TEST(RCXDownloadPlanTest, FilesTheRcxCannotTakeAreNamed)
{
    const struct {
        const char* name;
        std::uint8_t target;
        std::vector<Chunk> chunks;
        const char* problem; // "" when fine
    } cases[] = {
        {"RCX 2", CRCXProgramFile::TARGET_RCX2, {{ChunkType::Task, 0, Code(5, 1)}}, ""},
        {"RCX", CRCXProgramFile::TARGET_RCX, {{ChunkType::Task, 0, Code(5, 1)}}, ""},
        {"Scout",
         2,
         {{ChunkType::Task, 0, Code(5, 1)}},
         "it is made for the Scout (target 2); compile it for the RCX 2 (nqc -TRCX2)"},
        {"a sound",
         CRCXProgramFile::TARGET_RCX2,
         {{ChunkType::Task, 0, Code(5, 1)}, {ChunkType::Sound, 0, Code(5, 1)}},
         "chunk 2 is a sound, which the RCX does not take"},
        {"no main",
         CRCXProgramFile::TARGET_RCX2,
         {{ChunkType::Task, 1, Code(5, 1)}},
         "it has no task 0 (main), so the brick could not run it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRCXProgramFile file = Program(c.chunks);
        file.target = c.target;
        // An empty string means the file can be downloaded.
        EXPECT_EQ(RCXProgramProblem(file), c.problem);
    }
}
