#pragma once

#include "BrickClock.h"
#include "BrickProgram.h"
#include "ReportLine.h"

#include "link/RCXPacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Program chunks arriving in download blocks: begin task or subroutine
// announces a chunk and its length; blocks numbered 1, 2, ... carry its
// code, the last numbered 0. The finished chunk replaces the task or
// subroutine in the chosen slot. A session of chunks ends with one line,
// "download program 1: 2 tasks, 1 subroutine, 152 bytes". One thread.
class CProgramDownload {
public:
    explicit CProgramDownload(BrickPrograms& programs) : m_programs(programs) {}

    // Begin task (`task` true) or subroutine: the reply's status.
    std::uint8_t Begin(bool task, int number, std::size_t length, int slot);
    // Whether a chunk is under way (the next block belongs to it).
    bool Receiving() const { return m_receiving; }
    // A block of the chunk under way, its checksum right: the status.
    std::uint8_t Block(const RCXBlock& block);
    // Ends the session: its line, when chunks arrived in it.
    void Finish(BrickTime t, std::vector<ReportLine>& out);

private:
    void Install();

    BrickPrograms& m_programs;
    bool m_receiving = false;
    bool m_task = true;
    int m_number = 0;
    int m_slot = 0;
    std::size_t m_length = 0;
    std::vector<std::uint8_t> m_code;
    unsigned m_nextBlock = 1;
    // The session so far.
    int m_tasks = 0;
    int m_subroutines = 0;
    std::size_t m_bytes = 0;
};
