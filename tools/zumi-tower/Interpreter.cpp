// The interpreter's tasks and its clock; the instructions themselves are in
// InterpreterOps.cpp.
#include "Interpreter.h"

#include <algorithm>
#include <utility>

namespace {

const std::vector<std::uint8_t> NO_CODE;

} // namespace

CInterpreter::CInterpreter(BrickState& state, const BrickPrograms& programs)
    : m_state(state), m_programs(programs), m_shownOutputs(state.OutputsText())
{
}

const std::vector<std::uint8_t>& CInterpreter::CodeOf(int task) const
{
    const BrickProgram& program = m_programs[static_cast<std::size_t>(m_state.program)];
    const Task& t = m_tasks[static_cast<std::size_t>(task)];
    if (t.sub >= 0)
        return program.subroutines[static_cast<std::size_t>(t.sub)].code;
    const BrickChunk& chunk = program.tasks[static_cast<std::size_t>(task)];
    return chunk.present ? chunk.code : NO_CODE;
}

bool CInterpreter::StartTask(int task, BrickTime now, std::vector<ReportLine>& out)
{
    if (task < 0 || task >= BRICK_TASKS ||
        !m_programs[static_cast<std::size_t>(m_state.program)].tasks[static_cast<std::size_t>(task)].present)
        return false;
    if (m_clock < now)
        m_clock = now;
    const bool first = !AnyRunning();
    Task& t = m_tasks[static_cast<std::size_t>(task)];
    const unsigned starts = t.starts + 1;
    t = Task();
    t.running = true;
    t.starts = starts;
    t.wakeAt = m_clock;
    const double at = BrickSeconds(m_clock);
    if (first) {
        const int program = m_state.program + 1;
        out.emplace_back(
            "program " + std::to_string(program) + " started",
            CJsonLine("program").Number("program", std::to_string(program)).String("state", "started"), at);
    } else {
        out.emplace_back("task " + std::to_string(task) + " started",
                         CJsonLine("task").Number("task", std::to_string(task)).String("state", "started"),
                         at);
    }
    return true;
}

void CInterpreter::End(int task, std::vector<ReportLine>& out)
{
    Task& t = m_tasks[static_cast<std::size_t>(task)];
    t.running = false;
    ++t.starts;
    out.emplace_back("task " + std::to_string(task) + " stopped",
                     CJsonLine("task").Number("task", std::to_string(task)).String("state", "stopped"),
                     BrickSeconds(m_clock));
}

void CInterpreter::StopTask(int task, BrickTime now, std::vector<ReportLine>& out)
{
    if (m_clock < now)
        m_clock = now;
    if (Running(task))
        End(task, out);
}

void CInterpreter::StopAll(BrickTime now, std::vector<ReportLine>& out)
{
    for (int task = 0; task < BRICK_TASKS; ++task)
        StopTask(task, now, out);
}

bool CInterpreter::Running(int task) const
{
    return task >= 0 && task < BRICK_TASKS && m_tasks[static_cast<std::size_t>(task)].running;
}

bool CInterpreter::AnyRunning() const
{
    for (const Task& t : m_tasks)
        if (t.running)
            return true;
    return false;
}

// The task whose turn it is and that can run at `at`, or -1.
int CInterpreter::Pick(BrickTime at) const
{
    for (int i = 0; i < BRICK_TASKS; ++i) {
        const int task = (m_next + i) % BRICK_TASKS;
        const Task& t = m_tasks[static_cast<std::size_t>(task)];
        if (t.running && t.wakeAt <= at)
            return task;
    }
    return -1;
}

void CInterpreter::RunUntil(BrickTime now, std::vector<ReportLine>& out)
{
    if (m_clock < now - MAX_CATCH_UP)
        m_clock = now - MAX_CATCH_UP;
    while (m_clock <= now) {
        const int task = Pick(m_clock);
        if (task >= 0) {
            Step(task, out);
            m_next = (task + 1) % BRICK_TASKS;
            m_clock += INSTRUCTION_TIME;
            continue;
        }
        BrickTime wake = BRICK_NEVER;
        for (const Task& t : m_tasks)
            if (t.running && t.wakeAt < wake)
                wake = t.wakeAt;
        if (wake > now) {
            m_clock = now;
            break;
        }
        m_clock = wake;
    }
}

BrickTime CInterpreter::NextDue() const
{
    BrickTime due = BRICK_NEVER;
    for (const Task& t : m_tasks)
        if (t.running)
            due = std::min(due, std::max(t.wakeAt, m_clock));
    return due;
}

std::vector<std::uint8_t> CInterpreter::TakeSent()
{
    return std::exchange(m_sent, {});
}

void CInterpreter::Step(int n, std::vector<ReportLine>& out)
{
    Task& task = m_tasks[static_cast<std::size_t>(n)];
    const std::vector<std::uint8_t>& code = CodeOf(n);
    if (task.pc >= code.size()) {
        // Past the end: a subroutine returns, a task ends.
        if (task.sub < 0)
            End(n, out);
        else
            task.pc = Return(task);
        return;
    }
    const unsigned starts = task.starts;
    std::size_t next = task.pc;
    if (const Outcome problem = Execute(task, code, next, out)) {
        Fault(n, code[task.pc], *problem, out);
        return;
    }
    // A task that stopped or restarted itself keeps what that did.
    if (task.starts == starts)
        task.pc = next;
    ShowOutputs(out);
}

std::size_t CInterpreter::Return(Task& task)
{
    const Call call = task.calls.back();
    task.calls.pop_back();
    task.sub = call.sub;
    return call.pc;
}

void CInterpreter::Fault(int n, std::uint8_t opcode, const Problem& problem, std::vector<ReportLine>& out)
{
    Task& task = m_tasks[static_cast<std::size_t>(n)];
    const std::string text = problem.Text(opcode);
    std::string where = "task " + std::to_string(n);
    CJsonLine json("error");
    json.String("error", text).Number("opcode", std::to_string(opcode)).Number("task", std::to_string(n));
    if (task.sub >= 0) {
        where += ", subroutine " + std::to_string(task.sub);
        json.Number("subroutine", std::to_string(task.sub));
    }
    json.Number("address", std::to_string(task.pc));
    out.emplace_back("error: " + text + " in " + where + " at address " + std::to_string(task.pc), json,
                     BrickSeconds(m_clock));
    task.running = false;
    ++task.starts;
    ShowOutputs(out);
}

void CInterpreter::ShowOutputs(std::vector<ReportLine>& out)
{
    std::string now = m_state.OutputsText();
    if (now == m_shownOutputs)
        return;
    m_shownOutputs = std::move(now);
    out.push_back(m_state.OutputsLine(m_clock));
}
