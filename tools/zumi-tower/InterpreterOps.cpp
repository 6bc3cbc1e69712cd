// The instructions of the brick's byte code, one at a time.
#include "Interpreter.h"

#include "BrickLines.h"

#include "link/RCXFrame.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Operands as the byte code packs them.
int Signed16(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

// A jump's offset with the sign in bit 7 of its first byte and 7 + 8 bits of
// size: the form of the plain jumps and the decrementing loops.
int SignBitOffset(const std::uint8_t* p, bool wide)
{
    const int size = (p[0] & 0x7F) + (wide ? p[1] << 7 : 0);
    return (p[0] & 0x80) ? -size : size;
}

std::string Hex2(std::uint8_t b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", b);
    return buf;
}

// The variable operations: 0x14 + 16 * code, for set, add, subtract, divide,
// multiply, sign, absolute value, and, or.
bool IsVariableOp(std::uint8_t op)
{
    return (op & 0x0F) == 0x04 && op >= 0x14 && op <= 0x94;
}

// The length of each instruction (the opcode without its toggle bit); 0 for
// the opcodes this brick does not run.
std::size_t Length(std::uint8_t op)
{
    if (IsVariableOp(op))
        return 5;
    switch (op) {
    case 0x50:
    case 0x90:
    case 0xF6: // stop all, clear message, return
        return 1;
    case 0x21:
    case 0xE1:
    case 0x51:
    case 0x71:
    case 0x81:
    case 0xD1:
    case 0xA1:
    case 0x17:
    case 0x27:
    case 0x37:
        return 2;
    case 0x42:
    case 0x32:
    case 0xB2:
    case 0x82:
    case 0x92:
    case 0x72:
    case 0xF2:
        return 3;
    case 0x13:
    case 0x43:
    case 0x23:
    case 0x33:
    case 0xF3:
        return 4;
    case 0xE5:
        return 6;
    case 0x85:
        return 7;
    case 0x95:
        return 8;
    default:
        return 0;
    }
}

// The variable arithmetic (0x14 + 16 * code) on 16 bits, as the brick does it.
int Arithmetic(std::uint8_t op, int var, int value)
{
    switch (op) {
    case 0x14:
        return value;
    case 0x24:
        return var + value;
    case 0x34:
        return var - value;
    case 0x44:
        return value == 0 ? var : var / value; // dividing by 0 leaves the variable
    case 0x54:
        return var * value;
    case 0x64:
        return value > 0 ? 1 : value < 0 ? -1 : 0;
    case 0x74:
        return value == -32768 ? 32767 : std::abs(value);
    case 0x84:
        return var & value;
    default:
        return var | value; // 0x94
    }
}

// A test's relation: the branch is taken when the relation does not hold.
bool Holds(int relation, int a, int b)
{
    switch (relation) {
    case 0:
        return a > b;
    case 1:
        return a < b;
    case 2:
        return a == b;
    default:
        return a != b;
    }
}

} // namespace

CInterpreter::Problem CInterpreter::Execute(Task& task, const std::vector<std::uint8_t>& code,
                                            std::size_t& next, std::vector<ReportLine>& out)
{
    const std::uint8_t op = static_cast<std::uint8_t>(code[task.pc] & 0xF7);
    const std::size_t length = Length(op);
    const std::string opName = "opcode " + Hex2(code[task.pc]);
    if (length == 0)
        return "unsupported opcode " + Hex2(code[task.pc]);
    if (task.pc + length > code.size())
        return opName + " runs past the end of the code";
    const std::uint8_t* a = code.data() + task.pc + 1;
    const std::size_t at = task.pc + 1; // where the operands begin: offsets count from there
    next = task.pc + length;
    const double t = BrickSeconds(m_clock);
    int v = 0;
    Problem problem;
    const auto need = [&](bool ok, const std::string& what) {
        if (!ok && problem.empty())
            problem = opName + " " + what;
        return ok;
    };
    const auto outputs = [&](auto change) {
        for (int i = 0; i < BRICK_OUTPUTS; ++i)
            if (a[0] & (1 << i))
                change(m_state.outputs[static_cast<std::size_t>(i)]);
    };
    if (IsVariableOp(op)) {
        int var = 0;
        if ((problem = Read(task, a[1], Signed16(a + 2), v)).empty() &&
            (problem = Read(task, 0, a[0], var)).empty())
            problem = Write(task, a[0], Arithmetic(op, var, v));
    }
    switch (op) {
    case 0x13: // power: outputs, source, value (8 bits)
        if ((problem = Read(task, a[1], a[2], v)).empty())
            outputs([v](BrickOutput& o) { o.power = v < 0 ? 0 : v > 7 ? 7 : v; });
        break;
    case 0x21: // on, off, float
        outputs([mode = a[0] >> 6](BrickOutput& o) {
            o.mode = mode == 2 || mode == 3 ? OutputMode::On
                     : mode == 1            ? OutputMode::Off
                                            : OutputMode::Float;
        });
        break;
    case 0xE1: // forward, reverse, flip
        outputs([dir = a[0] & 0xC0](BrickOutput& o) {
            o.forward = (dir & 0x80) ? true : (dir & 0x40) ? !o.forward : false;
        });
        break;
    case 0x32: // sensor type
    case 0x42: // sensor mode
        if (need(a[0] < BRICK_INPUTS, "uses input " + std::to_string(a[0]) + ", which does not exist"))
            (op == 0x32 ? m_state.sensors[a[0]].type : m_state.sensors[a[0]].mode) = a[1];
        break;
    case 0xD1: // clear a sensor
        if (need(a[0] < BRICK_INPUTS, "uses input " + std::to_string(a[0]) + ", which does not exist"))
            m_state.sensors[a[0]].value = 0;
        break;
    case 0x43: // wait, in 10 ms ticks
        if ((problem = Read(task, a[0], Signed16(a + 1), v)).empty())
            task.wakeAt = m_clock + (v > 0 ? v : 0) * WAIT_TICK;
        break;
    case 0x51: // sound
        out.push_back(SoundLine(a[0], m_clock));
        break;
    case 0x23: // tone
        out.push_back(ToneLine(a, m_clock));
        break;
    case 0x33: // the display: accepted, nothing to show
    case 0xE5:
        break;
    case 0x71: // start a task
    case 0x81: // stop a task
        if (need(a[0] < BRICK_TASKS, "names task " + std::to_string(a[0]) + ", which does not exist")) {
            if (op == 0x71)
                StartTask(a[0], m_clock, out);
            else
                StopTask(a[0], m_clock, out);
        }
        break;
    case 0x50:
        StopAll(m_clock, out);
        break;
    case 0x90:
        m_state.message = 0;
        break;
    case 0xB2: { // send a message
        if ((problem = Read(task, a[0], a[1], v)).empty()) {
            std::uint8_t frame[RCX_FRAME_SIZE];
            EncodeFrame(static_cast<std::uint8_t>(v), frame);
            m_sent.insert(m_sent.end(), frame, frame + RCX_FRAME_SIZE);
            const std::string m = std::to_string(static_cast<std::uint8_t>(v));
            out.emplace_back("sent message " + m, CJsonLine("sent").Number("message", m), t);
        }
        break;
    }
    case 0xA1: // clear a timer
        if (need(a[0] < BRICK_TIMERS, "uses timer " + std::to_string(a[0]) + ", which does not exist"))
            m_state.timerStart[a[0]] = m_clock;
        break;
    case 0x17: { // call a subroutine
        const bool loaded = a[0] < BRICK_SUBROUTINES &&
                            m_programs[static_cast<std::size_t>(m_state.program)].subroutines[a[0]].present;
        if (need(loaded, "calls subroutine " + std::to_string(a[0]) + ", which is not loaded") &&
            need(task.calls.size() < MAX_CALLS,
                 "nests subroutine calls deeper than " + std::to_string(MAX_CALLS))) {
            task.calls.push_back({task.sub, next});
            task.sub = a[0];
            next = 0;
        }
        break;
    }
    case 0xF6: // return: from a subroutine; a task ends
        if (task.sub < 0) {
            next = code.size();
        } else {
            task.sub = task.calls.back().sub;
            next = task.calls.back().pc;
            task.calls.pop_back();
        }
        break;
    case 0x82: // push a loop counter
        if ((problem = Read(task, a[0], a[1], v)).empty() &&
            need(task.loops.size() < MAX_LOOPS, "nests more than " + std::to_string(MAX_LOOPS) + " loops"))
            task.loops.push_back(v);
        break;
    case 0x37: // check the loop counter: a short forward offset, or a long one
    case 0x92:
        if (need(!task.loops.empty(), "checks a loop counter, but no loop is open")) {
            if (task.loops.back() > 0) {
                --task.loops.back();
            } else {
                task.loops.pop_back();
                problem = Jump(at, op == 0x37 ? a[0] : Signed16(a), code, next);
            }
        }
        break;
    case 0x27: // jump: 7 bits and a sign, or 15 bits and a sign
    case 0x72:
        problem = Jump(at, SignBitOffset(a, op == 0x72), code, next);
        break;
    case 0xF2: // decrement a variable, jump when it went below 0
    case 0xF3:
        if ((problem = Read(task, 0, a[0], v)).empty() && (problem = Write(task, a[0], v - 1)).empty() &&
            v - 1 < 0)
            problem = Jump(at + 1, SignBitOffset(a + 1, op == 0xF3), code, next);
        break;
    case 0x85: // test: relation and sources, values, then a forward offset (8 bits) or any (16 bits)
    case 0x95: {
        int lhs = 0;
        int rhs = 0;
        if ((problem = Read(task, a[0] & 0x3F, Signed16(a + 2), lhs)).empty() &&
            (problem = Read(task, a[1], a[4], rhs)).empty() && !Holds(a[0] >> 6, lhs, rhs))
            problem = Jump(at + 5, op == 0x85 ? a[5] : Signed16(a + 5), code, next);
        break;
    }
    default:
        break;
    }
    if (!problem.empty() && problem.rfind("opcode ", 0) != 0)
        problem = opName + " " + problem;
    return problem;
}

// Reads a source. The problem, when there is one, is said without the opcode.
CInterpreter::Problem CInterpreter::Read(const Task& task, int type, int data, int& value) const
{
    const auto input = [&](auto get) -> Problem {
        if (data < 0 || data >= BRICK_INPUTS)
            return "reads input " + std::to_string(data) + ", which does not exist";
        value = get(m_state.sensors[static_cast<std::size_t>(data)]);
        return {};
    };
    const auto timer = [&](BrickTime tick) -> Problem {
        if (data < 0 || data >= BRICK_TIMERS)
            return "reads timer " + std::to_string(data) + ", which does not exist";
        value =
            static_cast<std::int16_t>((m_clock - m_state.timerStart[static_cast<std::size_t>(data)]) / tick);
        return {};
    };
    switch (type) {
    case 0: // variable
        if (data >= 0 && data < BRICK_GLOBALS) {
            value = m_state.globals[static_cast<std::size_t>(data)];
            return {};
        }
        if (data >= BRICK_GLOBALS && data < BRICK_GLOBALS + static_cast<int>(task.locals.size())) {
            value = task.locals[static_cast<std::size_t>(data - BRICK_GLOBALS)];
            return {};
        }
        return "uses variable " + std::to_string(data) + ", which does not exist";
    case 1:
        return timer(TIMER_TICK);
    case 2: // constant
        value = data;
        return {};
    case 3: // output status
        if (data < 0 || data >= BRICK_OUTPUTS)
            return "reads output " + std::to_string(data) + ", which does not exist";
        value = m_state.outputs[static_cast<std::size_t>(data)].Status();
        return {};
    case 4:
        value = m_state.Random(data);
        return {};
    case 8: // the program slot
        value = m_state.program;
        return {};
    case 9:  // the sensor's value
    case 12: // its raw value: the same number here
        return input([](const BrickSensor& s) { return s.value; });
    case 10:
        return input([](const BrickSensor& s) { return static_cast<int>(s.type); });
    case 11:
        return input([](const BrickSensor& s) { return static_cast<int>(s.mode); });
    case 13:
        return input([](const BrickSensor& s) { return s.value != 0 ? 1 : 0; });
    case 15:
        value = m_state.message;
        return {};
    case 26:
        return timer(FAST_TIMER_TICK);
    case 34:
        value = BATTERY_MILLIVOLTS;
        return {};
    default:
        return "uses unsupported source " + std::to_string(type);
    }
}

CInterpreter::Problem CInterpreter::Write(Task& task, int var, int value)
{
    const auto v16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    if (var >= 0 && var < BRICK_GLOBALS) {
        m_state.globals[static_cast<std::size_t>(var)] = v16;
        return {};
    }
    if (var >= BRICK_GLOBALS && var < BRICK_GLOBALS + static_cast<int>(task.locals.size())) {
        task.locals[static_cast<std::size_t>(var - BRICK_GLOBALS)] = v16;
        return {};
    }
    return "uses variable " + std::to_string(var) + ", which does not exist";
}

// A branch `offset` bytes from `from` (where its offset is stored). The end
// of the code is a fine target: the task or subroutine ends there.
CInterpreter::Problem CInterpreter::Jump(std::size_t from, int offset, const std::vector<std::uint8_t>& code,
                                         std::size_t& next) const
{
    const long target = static_cast<long>(from) + offset;
    if (target < 0 || target > static_cast<long>(code.size()))
        return "jumps to " + std::to_string(target) + ", outside the code";
    next = static_cast<std::size_t>(target);
    return {};
}
