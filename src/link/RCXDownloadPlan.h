#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/RCXPacket.h"

class CRCXProgramFile;
class CSRecordImage;

// The requests of a download, worked out before anything is sent, with what
// each reply must say. Pure: builds plain data from a loaded file; any thread.
//
// A program (into slot 1..5):
//   ping 10; stop all tasks 50; select program 91 slot-1; delete tasks 40;
//   delete subroutines 70; for each task and subroutine in file order, begin
//   task 25 / begin subroutine 35 with its number and length, then its code
//   in blocks 45 of 20 bytes numbered 1, 2, ..., the last one 0; play the
//   closing sound 51 05; with "run", start task 0 71 00.
// Firmware:
//   ping 10; delete firmware 65 with the key; begin firmware 75 with the
//   entry address and the image's checksum; the image in blocks of 200
//   bytes numbered as above; unlock A5 "LEGO" AE, answered with
//   "Just a bit off the block!".

// One request and the check its reply gets.
struct RCXStep {
    enum class Check {
        Answer,      // any reply will do
        BeginStatus, // status 0: the part fits; 1 memory full; others refused
        BlockStatus, // status 0: the block was taken
        UnlockReply  // the unlock answer, byte for byte
    };
    std::uint8_t opcode = 0; // without the toggle bit
    std::vector<std::uint8_t> params;
    Check check = Check::Answer;
    std::size_t part = 0;  // BeginStatus, BlockStatus: the part (RCXDownloadPlan::parts)
    std::size_t block = 0; // BlockStatus: 1 for the part's first block
    std::size_t bytes = 0; // BlockStatus: the data bytes it carries
};

// A task, a subroutine or the firmware image: what the user is told about.
struct RCXDownloadPart {
    std::string name; // "task 0", "subroutine 3", "the firmware"
    std::size_t bytes = 0;
    std::size_t blocks = 0;
};

struct RCXDownloadPlan {
    std::vector<RCXStep> steps;
    std::vector<RCXDownloadPart> parts;
    std::size_t totalBytes = 0;
    std::size_t totalBlocks = 0;
};

// The slots a program can go into.
inline constexpr int RCX_FIRST_SLOT = 1;
inline constexpr int RCX_LAST_SLOT = 5;
// The sound the brick plays when a program has arrived (the rising sweep).
inline constexpr std::uint8_t RCX_DOWNLOAD_SOUND = 5;

// The plan for the tasks and subroutines of `file` into `slot` (clamped to
// 1..5), starting task 0 at the end when `run` is set. Sound chunks are not
// planned: a file that has them is refused before (RCXProgramProblem).
RCXDownloadPlan PlanProgram(const CRCXProgramFile& file, int slot, bool run);
// The plan for a firmware image.
RCXDownloadPlan PlanFirmware(const CSRecordImage& image);

// What keeps a loaded RCXI file from going to the RCX, or "" when nothing
// does: a file made for another brick ("it is made for the Scout (target 2);
// compile it for the RCX 2"), a sound chunk, a program without a task 0.
std::string RCXProgramProblem(const CRCXProgramFile& file);
