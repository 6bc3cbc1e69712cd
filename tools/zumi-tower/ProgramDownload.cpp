#include "ProgramDownload.h"

#include <utility>

namespace {

std::string Count(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::uint8_t CProgramDownload::Begin(bool task, int number, std::size_t length, int slot)
{
    m_receiving = false;
    if (number < 0 || number >= (task ? BRICK_TASKS : BRICK_SUBROUTINES))
        return RCX_STATUS_BAD_NUMBER;
    // The memory all slots share, less what the chunk replaces.
    std::size_t used = 0;
    for (const BrickProgram& p : m_programs)
        used += p.CodeSize();
    const BrickProgram& program = m_programs[static_cast<std::size_t>(slot)];
    const auto at = static_cast<std::size_t>(number);
    used -= (task ? program.tasks[at] : program.subroutines[at]).code.size();
    if (used + length > BRICK_PROGRAM_MEMORY)
        return RCX_STATUS_NO_MEMORY;
    m_task = task;
    m_number = number;
    m_slot = slot;
    m_length = length;
    m_code.clear();
    m_nextBlock = 1;
    m_receiving = true;
    if (length == 0) // nothing follows
        Install();
    return RCX_STATUS_OK;
}

std::uint8_t CProgramDownload::Block(const RCXBlock& block)
{
    const bool last = block.number == 0;
    const std::size_t have = m_code.size() + block.data.size();
    if (!m_receiving || (!last && block.number != m_nextBlock) || have > m_length ||
        (last && have != m_length))
        return RCX_STATUS_SEQUENCE;
    m_code.insert(m_code.end(), block.data.begin(), block.data.end());
    ++m_nextBlock;
    if (last)
        Install();
    return RCX_STATUS_OK;
}

void CProgramDownload::Install()
{
    BrickProgram& program = m_programs[static_cast<std::size_t>(m_slot)];
    const auto at = static_cast<std::size_t>(m_number);
    BrickChunk& chunk = m_task ? program.tasks[at] : program.subroutines[at];
    chunk.present = true;
    chunk.code = std::move(m_code);
    m_code.clear();
    m_receiving = false;
    (m_task ? m_tasks : m_subroutines) += 1;
    m_bytes += chunk.code.size();
}

void CProgramDownload::Finish(BrickTime t, std::vector<ReportLine>& out)
{
    if (m_tasks + m_subroutines > 0) {
        const int program = m_slot + 1;
        CJsonLine json("download");
        json.Number("program", std::to_string(program))
            .Number("tasks", std::to_string(m_tasks))
            .Number("subroutines", std::to_string(m_subroutines))
            .Number("bytes", std::to_string(m_bytes));
        out.emplace_back("download program " + std::to_string(program) + ": " +
                             Count(m_tasks, "task", "tasks") + ", " +
                             Count(m_subroutines, "subroutine", "subroutines") + ", " +
                             Count(static_cast<int>(m_bytes), "byte", "bytes"),
                         json, BrickSeconds(t));
    }
    m_tasks = 0;
    m_subroutines = 0;
    m_bytes = 0;
}
