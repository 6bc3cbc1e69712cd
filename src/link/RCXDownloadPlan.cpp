/*
 * Turns a loaded RCXI program or an S-record firmware image into an RCXDownloadPlan: the ordered
 * requests, the check each reply gets, and the parts and totals used for progress and messages.
 * Add appends a single request, and AddBlocks splits a part's bytes into numbered download blocks
 * while adding up its counts. RCXProgramProblem screens a program file before planning, since
 * PlanProgram simply skips chunks it does not send.
 */
#include "link/RCXDownloadPlan.h"

#include "link/RCXProgramFile.h"
#include "link/SRecordImage.h"

namespace {

// Adds the blocks of `size` bytes of `data` for part `part`.
void AddBlocks(RCXDownloadPlan& plan, std::size_t part, const std::uint8_t* data, std::size_t size,
               std::size_t blockSize)
{
    // Example with size 45 and blockSize 20: blocks of 20, 20 and 5 bytes, numbered 1, 2 and 0 in
    // the request. The last block is always sent as 0, while step.block keeps 1, 2, 3 for
    // messages. A size of 0 adds no steps and leaves the part at 0 blocks.
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; at += blockSize) {
        const std::size_t n = size - at < blockSize ? size - at : blockSize;
        const bool last = at + n == size;
        ++count;
        RCXStep step;
        step.opcode = RCX_OP_DOWNLOAD;
        step.params = RCXBlock::Of(last ? 0 : static_cast<std::uint16_t>(count), data + at, n).Params();
        step.check = RCXStep::Check::BlockStatus;
        step.part = part;
        step.block = count;
        step.bytes = n;
        plan.steps.push_back(std::move(step));
    }
    plan.parts[part].blocks = count;
    plan.parts[part].bytes = size;
    plan.totalBlocks += count;
    plan.totalBytes += size;
}

// By default a step accepts any reply and points at part 0.
void Add(RCXDownloadPlan& plan, std::uint8_t opcode, std::vector<std::uint8_t> params = {},
         RCXStep::Check check = RCXStep::Check::Answer, std::size_t part = 0)
{
    RCXStep step;
    step.opcode = opcode;
    step.params = std::move(params);
    step.check = check;
    step.part = part;
    plan.steps.push_back(std::move(step));
}

const char* TargetName(std::uint8_t target)
{
    switch (target) {
    case 1:
        return "the CyberMaster";
    case 2:
        return "the Scout";
    case 4:
        return "Spybotics";
    case 5:
        return "the Swan firmware";
    default:
        return "another brick";
    }
}

} // namespace

RCXDownloadPlan PlanProgram(const CRCXProgramFile& file, int slot, bool run)
{
    // Out-of-range slots are clamped: 0 becomes 1 and 9 becomes 5. The select request carries the
    // slot counted from zero.
    if (slot < RCX_FIRST_SLOT)
        slot = RCX_FIRST_SLOT;
    if (slot > RCX_LAST_SLOT)
        slot = RCX_LAST_SLOT;
    RCXDownloadPlan plan;
    Add(plan, RCX_OP_PING);
    Add(plan, RCX_OP_STOP_ALL);
    Add(plan, RCX_OP_SELECT_PROGRAM, {static_cast<std::uint8_t>(slot - 1)});
    Add(plan, RCX_OP_DELETE_TASKS);
    Add(plan, RCX_OP_DELETE_SUBS);
    for (const CRCXProgramFile::Chunk& chunk : file.chunks) {
        // Chunks that are neither tasks nor subroutines are skipped here; RCXProgramProblem
        // refuses files with sound chunks before this runs.
        const bool task = chunk.type == CRCXProgramFile::ChunkType::Task;
        if (!task && chunk.type != CRCXProgramFile::ChunkType::Subroutine)
            continue;
        // The new part's index is the size before the push, so the begin step and its blocks refer
        // to it.
        const std::size_t part = plan.parts.size();
        plan.parts.push_back({(task ? "task " : "subroutine ") + std::to_string(chunk.number), 0, 0});
        Add(plan, task ? RCX_OP_BEGIN_TASK : RCX_OP_BEGIN_SUB,
            RCXBeginParams(chunk.number, static_cast<std::uint16_t>(chunk.code.size())),
            RCXStep::Check::BeginStatus, part);
        AddBlocks(plan, part, chunk.code.data(), chunk.code.size(), RCX_PROGRAM_BLOCK_SIZE);
    }
    Add(plan, RCX_OP_PLAY_SOUND, {RCX_DOWNLOAD_SOUND});
    if (run)
        Add(plan, RCX_OP_START_TASK, {0});
    return plan;
}

RCXDownloadPlan PlanFirmware(const CSRecordImage& image)
{
    RCXDownloadPlan plan;
    // The only part is index 0, which the begin step's default part and AddBlocks both use.
    plan.parts.push_back({"the firmware", 0, 0});
    Add(plan, RCX_OP_PING);
    Add(plan, RCX_OP_DELETE_FIRMWARE, std::vector<std::uint8_t>(RCX_FIRMWARE_KEY, RCX_FIRMWARE_KEY + 5));
    Add(plan, RCX_OP_BEGIN_FIRMWARE, RCXBeginFirmwareParams(image.entry, image.Checksum()),
        RCXStep::Check::BeginStatus);
    AddBlocks(plan, 0, image.bytes.data(), image.bytes.size(), RCX_FIRMWARE_BLOCK_SIZE);
    Add(plan, RCX_OP_UNLOCK_FIRMWARE, std::vector<std::uint8_t>(RCX_UNLOCK_KEY, RCX_UNLOCK_KEY + 5),
        RCXStep::Check::UnlockReply);
    return plan;
}

std::string RCXProgramProblem(const CRCXProgramFile& file)
{
    // The checks run in this order and the first problem found is returned. Chunks are numbered
    // from 1 in the text.
    if (file.target != CRCXProgramFile::TARGET_RCX && file.target != CRCXProgramFile::TARGET_RCX2)
        return std::string("it is made for ") + TargetName(file.target) + " (target " +
               std::to_string(file.target) + "); compile it for the RCX 2 (nqc -TRCX2)";
    for (std::size_t i = 0; i < file.chunks.size(); ++i)
        if (file.chunks[i].type == CRCXProgramFile::ChunkType::Sound)
            return "chunk " + std::to_string(i + 1) + " is a sound, which the RCX does not take";
    if (file.Find(CRCXProgramFile::ChunkType::Task, 0) == nullptr)
        return "it has no task 0 (main), so the brick could not run it";
    return std::string();
}
