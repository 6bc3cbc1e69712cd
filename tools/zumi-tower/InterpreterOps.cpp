// The instructions of the brick's byte code: one table gives each opcode its
// name, the layout of its operands and its handler. The table alone says how
// long an instruction is and what runs it.
#include "Interpreter.h"

#include "BrickLines.h"
#include "ByteCode.h"

#include "link/RCXFrame.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// The byte code's opcodes come with bit 3 set or clear, as a sender toggles
// it; the brick reads them without it.
constexpr std::uint8_t TOGGLE_BIT = 0x08;

// The branch is taken when the relation does not hold.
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

// The variable arithmetic, on 16 bits as the brick does it.
int SetTo(int, int value)
{
    return value;
}
int Add(int var, int value)
{
    return var + value;
}
int Subtract(int var, int value)
{
    return var - value;
}
int Divide(int var, int value)
{
    return value == 0 ? var : var / value; // dividing by 0 leaves the variable
}
int Multiply(int var, int value)
{
    return var * value;
}
int SignOf(int, int value)
{
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}
int Absolute(int, int value)
{
    return value == -32768 ? 32767 : std::abs(value);
}
int And(int var, int value)
{
    return var & value;
}
int Or(int var, int value)
{
    return var | value;
}

std::string Hex2(std::uint8_t b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", b);
    return buf;
}

} // namespace

std::string CInterpreter::Problem::Text(std::uint8_t opcode) const
{
    return kind == Kind::Unsupported ? "unsupported opcode " + Hex2(opcode)
                                     : "opcode " + Hex2(opcode) + " " + what;
}

struct CInterpreter::Instruction {
    Task& task;
    const std::vector<std::uint8_t>& code;
    std::array<Arg, MAX_OPERANDS> args;
    std::size_t next; // where the task goes on: past the instruction, or where it branches
    std::vector<ReportLine>& out;
};

class CInterpreter::Ops {
public:
    using Handler = Outcome (*)(CInterpreter& vm, Instruction& in);
    struct Entry {
        const char* name;
        std::uint8_t opcode;
        OperandLayout layout;
        Handler run;

        std::size_t Length() const
        {
            std::size_t length = 1;
            for (Operand operand : layout)
                length += OperandSize(operand);
            return length;
        }
    };

    // The entry of the opcode `byte`, toggled or not; nullptr for byte code
    // the brick does not run.
    static const Entry* Find(std::uint8_t byte);

private:
    // Each output whose bit is set in `mask` changes.
    template <typename Change> static void Outputs(CInterpreter& vm, int mask, Change change)
    {
        for (int i = 0; i < BRICK_OUTPUTS; ++i)
            if (mask & (1 << i))
                change(vm.m_state.outputs[static_cast<std::size_t>(i)]);
    }
    // The input `input` changes, when there is one.
    template <typename Change> static Outcome ChangeInput(CInterpreter& vm, int input, Change change)
    {
        if (input >= BRICK_INPUTS)
            return Problem::Failed("uses input " + std::to_string(input) + ", which does not exist");
        change(vm.m_state.sensors[static_cast<std::size_t>(input)]);
        return {};
    }
    static Outcome ReadArg(CInterpreter& vm, const Instruction& in, const Arg& arg, int& value)
    {
        return vm.Read(in.task, static_cast<Source>(arg.type), arg.value, value);
    }
    static Outcome Branch(CInterpreter& vm, Instruction& in, const Arg& offset)
    {
        return vm.Jump(offset.at, offset.value, in.code, in.next);
    }

    static Outcome Power(CInterpreter& vm, Instruction& in)
    {
        int v = 0;
        if (Outcome problem = ReadArg(vm, in, in.args[1], v))
            return problem;
        Outputs(vm, in.args[0].value, [v](BrickOutput& o) { o.power = v < 0 ? 0 : v > 7 ? 7 : v; });
        return {};
    }
    static Outcome OnOffFloat(CInterpreter& vm, Instruction& in)
    {
        const int mode = in.args[0].value >> 6;
        Outputs(vm, in.args[0].value, [mode](BrickOutput& o) {
            o.mode = mode == 2 || mode == 3 ? OutputMode::On
                     : mode == 1            ? OutputMode::Off
                                            : OutputMode::Float;
        });
        return {};
    }
    static Outcome Direction(CInterpreter& vm, Instruction& in)
    {
        const int direction = in.args[0].value & 0xC0; // forward, flip, or else reverse
        Outputs(vm, in.args[0].value, [direction](BrickOutput& o) {
            o.forward = (direction & 0x80) ? true : (direction & 0x40) ? !o.forward : false;
        });
        return {};
    }
    static Outcome SensorType(CInterpreter& vm, Instruction& in)
    {
        const auto type = static_cast<std::uint8_t>(in.args[1].value);
        return ChangeInput(vm, in.args[0].value, [type](BrickSensor& s) { s.type = type; });
    }
    static Outcome SensorMode(CInterpreter& vm, Instruction& in)
    {
        const auto mode = static_cast<std::uint8_t>(in.args[1].value);
        return ChangeInput(vm, in.args[0].value, [mode](BrickSensor& s) { s.mode = mode; });
    }
    static Outcome ClearSensor(CInterpreter& vm, Instruction& in)
    {
        return ChangeInput(vm, in.args[0].value, [](BrickSensor& s) { s.value = 0; });
    }
    static Outcome Wait(CInterpreter& vm, Instruction& in) // in 10 ms ticks
    {
        int v = 0;
        if (Outcome problem = ReadArg(vm, in, in.args[0], v))
            return problem;
        in.task.wakeAt = vm.m_clock + (v > 0 ? v : 0) * WAIT_TICK;
        return {};
    }
    static Outcome Sound(CInterpreter& vm, Instruction& in)
    {
        in.out.push_back(SoundLine(in.args[0].value, vm.m_clock));
        return {};
    }
    static Outcome Tone(CInterpreter& vm, Instruction& in)
    {
        in.out.push_back(ToneLine(in.args[0].bytes, vm.m_clock));
        return {};
    }
    static Outcome Display(CInterpreter&, Instruction&) { return {}; } // nothing to show
    static Outcome NamedTask(int task)
    {
        if (task < BRICK_TASKS)
            return {};
        return Problem::Failed("names task " + std::to_string(task) + ", which does not exist");
    }
    static Outcome StartTask(CInterpreter& vm, Instruction& in)
    {
        if (Outcome problem = NamedTask(in.args[0].value))
            return problem;
        vm.StartTask(in.args[0].value, vm.m_clock, in.out);
        return {};
    }
    static Outcome StopTask(CInterpreter& vm, Instruction& in)
    {
        if (Outcome problem = NamedTask(in.args[0].value))
            return problem;
        vm.StopTask(in.args[0].value, vm.m_clock, in.out);
        return {};
    }
    static Outcome StopAll(CInterpreter& vm, Instruction& in)
    {
        vm.StopAll(vm.m_clock, in.out);
        return {};
    }
    static Outcome ClearMessage(CInterpreter& vm, Instruction&)
    {
        vm.m_state.message = 0;
        return {};
    }
    static Outcome SendMessage(CInterpreter& vm, Instruction& in)
    {
        int v = 0;
        if (Outcome problem = ReadArg(vm, in, in.args[0], v))
            return problem;
        std::uint8_t frame[RCX_FRAME_SIZE];
        EncodeFrame(static_cast<std::uint8_t>(v), frame);
        vm.m_sent.insert(vm.m_sent.end(), frame, frame + RCX_FRAME_SIZE);
        const std::string m = std::to_string(static_cast<std::uint8_t>(v));
        in.out.emplace_back("sent message " + m, CJsonLine("sent").Number("message", m),
                            BrickSeconds(vm.m_clock));
        return {};
    }
    static Outcome ClearTimer(CInterpreter& vm, Instruction& in)
    {
        const int timer = in.args[0].value;
        if (timer >= BRICK_TIMERS)
            return Problem::Failed("uses timer " + std::to_string(timer) + ", which does not exist");
        vm.m_state.timerStart[static_cast<std::size_t>(timer)] = vm.m_clock;
        return {};
    }
    static Outcome Call(CInterpreter& vm, Instruction& in)
    {
        const int sub = in.args[0].value;
        if (sub >= BRICK_SUBROUTINES || !vm.m_programs[static_cast<std::size_t>(vm.m_state.program)]
                                             .subroutines[static_cast<std::size_t>(sub)]
                                             .present)
            return Problem::Failed("calls subroutine " + std::to_string(sub) + ", which is not loaded");
        if (in.task.calls.size() >= MAX_CALLS)
            return Problem::Failed("nests subroutine calls deeper than " + std::to_string(MAX_CALLS));
        in.task.calls.push_back({in.task.sub, in.next});
        in.task.sub = sub;
        in.next = 0;
        return {};
    }
    static Outcome Return(CInterpreter& vm, Instruction& in) // from a subroutine; a task ends
    {
        in.next = in.task.sub < 0 ? in.code.size() : vm.Return(in.task);
        return {};
    }
    template <int (*Arithmetic)(int var, int value)> static Outcome Assign(CInterpreter& vm, Instruction& in)
    {
        int v = 0;
        int var = 0;
        if (Outcome problem = ReadArg(vm, in, in.args[1], v))
            return problem;
        if (Outcome problem = vm.Read(in.task, Source::Variable, in.args[0].value, var))
            return problem;
        return vm.Write(in.task, in.args[0].value, Arithmetic(var, v));
    }
    static Outcome PushLoop(CInterpreter& vm, Instruction& in)
    {
        int v = 0;
        if (Outcome problem = ReadArg(vm, in, in.args[0], v))
            return problem;
        if (in.task.loops.size() >= MAX_LOOPS)
            return Problem::Failed("nests more than " + std::to_string(MAX_LOOPS) + " loops");
        in.task.loops.push_back(v);
        return {};
    }
    static Outcome CheckLoop(CInterpreter& vm, Instruction& in) // counts down, then branches out
    {
        if (in.task.loops.empty())
            return Problem::Failed("checks a loop counter, but no loop is open");
        if (in.task.loops.back() > 0) {
            --in.task.loops.back();
            return {};
        }
        in.task.loops.pop_back();
        return Branch(vm, in, in.args[0]);
    }
    static Outcome Jump(CInterpreter& vm, Instruction& in) { return Branch(vm, in, in.args[0]); }
    static Outcome DecrementJump(CInterpreter& vm, Instruction& in) // branches once below 0
    {
        int v = 0;
        if (Outcome problem = vm.Read(in.task, Source::Variable, in.args[0].value, v))
            return problem;
        if (Outcome problem = vm.Write(in.task, in.args[0].value, v - 1))
            return problem;
        return v - 1 < 0 ? Branch(vm, in, in.args[1]) : Outcome();
    }
    static Outcome Test(CInterpreter& vm, Instruction& in)
    {
        const Comparison c = ReadComparison(in.args[0]);
        int left = 0;
        int right = 0;
        if (Outcome problem = vm.Read(in.task, static_cast<Source>(c.leftType), c.left, left))
            return problem;
        if (Outcome problem = vm.Read(in.task, static_cast<Source>(c.rightType), c.right, right))
            return problem;
        return Holds(c.relation, left, right) ? Outcome() : Branch(vm, in, in.args[1]);
    }
};

const CInterpreter::Ops::Entry* CInterpreter::Ops::Find(std::uint8_t byte)
{
    using O = Operand;
    static const Entry TABLE[] = {
        {"power", 0x13, {O::Byte, O::Value8}, Power},
        {"on off float", 0x21, {O::Byte}, OnOffFloat},
        {"direction", 0xE1, {O::Byte}, Direction},
        {"sensor type", 0x32, {O::Byte, O::Byte}, SensorType},
        {"sensor mode", 0x42, {O::Byte, O::Byte}, SensorMode},
        {"clear sensor", 0xD1, {O::Byte}, ClearSensor},
        {"wait", 0x43, {O::Value16}, Wait},
        {"sound", 0x51, {O::Byte}, Sound},
        {"tone", 0x23, {O::Word, O::Byte}, Tone},
        {"display value", 0x33, {O::Value16}, Display},
        {"display", 0xE5, {O::Byte, O::Byte, O::Value16}, Display},
        {"start task", 0x71, {O::Byte}, StartTask},
        {"stop task", 0x81, {O::Byte}, StopTask},
        {"stop all", 0x50, {}, StopAll},
        {"clear message", 0x90, {}, ClearMessage},
        {"send message", 0xB2, {O::Value8}, SendMessage},
        {"clear timer", 0xA1, {O::Byte}, ClearTimer},
        {"call", 0x17, {O::Byte}, Call},
        {"return", 0xF6, {}, Return},
        {"set", 0x14, {O::Byte, O::Value16}, Assign<SetTo>},
        {"add", 0x24, {O::Byte, O::Value16}, Assign<Add>},
        {"subtract", 0x34, {O::Byte, O::Value16}, Assign<Subtract>},
        {"divide", 0x44, {O::Byte, O::Value16}, Assign<Divide>},
        {"multiply", 0x54, {O::Byte, O::Value16}, Assign<Multiply>},
        {"sign", 0x64, {O::Byte, O::Value16}, Assign<SignOf>},
        {"absolute", 0x74, {O::Byte, O::Value16}, Assign<Absolute>},
        {"and", 0x84, {O::Byte, O::Value16}, Assign<And>},
        {"or", 0x94, {O::Byte, O::Value16}, Assign<Or>},
        {"push loop counter", 0x82, {O::Value8}, PushLoop},
        {"check loop counter", 0x37, {O::Forward8}, CheckLoop},
        {"check loop counter, far", 0x92, {O::Offset16}, CheckLoop},
        {"jump", 0x27, {O::Jump8}, Jump},
        {"jump, far", 0x72, {O::Jump16}, Jump},
        {"decrement, jump below 0", 0xF2, {O::Byte, O::Jump8}, DecrementJump},
        {"decrement, jump below 0, far", 0xF3, {O::Byte, O::Jump16}, DecrementJump},
        {"test", 0x85, {O::Test, O::Forward8}, Test},
        {"test, far", 0x95, {O::Test, O::Offset16}, Test},
    };
    static const std::array<const Entry*, 256> BY_OPCODE = [] {
        std::array<const Entry*, 256> index{};
        for (const Entry& entry : TABLE)
            index[entry.opcode] = &entry;
        return index;
    }();
    return BY_OPCODE[static_cast<std::uint8_t>(byte & ~TOGGLE_BIT)];
}

CInterpreter::Outcome CInterpreter::Execute(Task& task, const std::vector<std::uint8_t>& code,
                                            std::size_t& next, std::vector<ReportLine>& out)
{
    const Ops::Entry* entry = Ops::Find(code[task.pc]);
    if (entry == nullptr)
        return Problem::Unsupported();
    if (task.pc + entry->Length() > code.size())
        return Problem::Failed("runs past the end of the code");
    Instruction in{task, code, {}, task.pc + entry->Length(), out};
    std::size_t at = task.pc + 1;
    for (std::size_t i = 0; i < MAX_OPERANDS; ++i) {
        in.args[i] = ReadOperand(entry->layout[i], code.data() + at, at);
        at += OperandSize(entry->layout[i]);
    }
    const Outcome outcome = entry->run(*this, in);
    next = in.next;
    return outcome;
}
