// The brick's byte-code interpreter, instruction by instruction, as tables:
// hand-assembled code in the encoding nqc emits, run on the interpreter's
// own clock (no real time passes).
#include <gtest/gtest.h>

#include "Interpreter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// One brick with code in slot 1; runs task 0 and reports the lines' texts.
class Brick {
public:
    Brick() : vm(state, programs) {}

    void Task(int n, Bytes code) { programs[0].tasks[static_cast<std::size_t>(n)] = {true, std::move(code)}; }
    void Sub(int n, Bytes code)
    {
        programs[0].subroutines[static_cast<std::size_t>(n)] = {true, std::move(code)};
    }
    // Starts task 0 at 0 and runs until `ms`; the lines without "program 1 started".
    Lines Run(int ms = 100)
    {
        std::vector<ReportLine> out;
        vm.StartTask(0, 0, out);
        return RunUntil(ms, std::move(out));
    }
    // Runs in steps of 1 ms, as the tower's loop wakes while a task runs.
    Lines RunUntil(int ms, std::vector<ReportLine> out = {})
    {
        for (; m_ms <= ms; ++m_ms)
            vm.RunUntil(static_cast<BrickTime>(m_ms) * 1000, out);
        lines.clear();
        times.clear();
        for (const ReportLine& l : out) {
            if (l.text == "program 1 started")
                continue;
            lines.push_back(l.text);
            times.push_back(l.t);
        }
        return lines;
    }

    BrickState state;
    BrickPrograms programs;
    CInterpreter vm;
    Lines lines;
    std::vector<double> times;

private:
    int m_ms = 0;
};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// setv var, constant (16 bits)
Bytes SetVar(std::uint8_t var, int value)
{
    return {0x14, var, 0x02, static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}
// A variable operation on var with a constant.
Bytes VarOp(std::uint8_t op, std::uint8_t var, int value)
{
    Bytes b = SetVar(var, value);
    b[0] = op;
    return b;
}
const Bytes SOUND_1 = {0x51, 0x01};
const Bytes SOUND_2 = {0x51, 0x02};

struct VarCase {
    const char* name;
    Bytes code;
    int var0; // what variable 0 holds at the end
};

std::ostream& operator<<(std::ostream& os, const VarCase& c)
{
    return os << c.name;
}

class Variables : public ::testing::TestWithParam<VarCase> {};

TEST_P(Variables, HoldWhatTheArithmeticGives)
{
    Brick brick;
    brick.Task(0, GetParam().code);
    brick.Run();
    EXPECT_EQ(brick.state.globals[0], GetParam().var0);
}

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, Variables,
    ::testing::Values(
        VarCase{"set", SetVar(0, -1234), -1234},
        VarCase{"add", Cat({SetVar(0, 30000), VarOp(0x24, 0, 30000)}), -5536}, // 16-bit wrap
        VarCase{"sub", Cat({SetVar(0, 5), VarOp(0x34, 0, 7)}), -2},
        VarCase{"mul", Cat({SetVar(0, -6), VarOp(0x54, 0, 7)}), -42},
        VarCase{"div_truncates", Cat({SetVar(0, -7), VarOp(0x44, 0, 2)}), -3},
        VarCase{"div_by_zero_keeps", Cat({SetVar(0, 9), VarOp(0x44, 0, 0)}), 9},
        VarCase{"and", Cat({SetVar(0, 0x0F0F), VarOp(0x84, 0, 0x00FF)}), 0x000F},
        VarCase{"or", Cat({SetVar(0, 0x0F00), VarOp(0x94, 0, 0x00F0)}), 0x0FF0},
        VarCase{"abs", VarOp(0x74, 0, -17), 17}, VarCase{"abs_of_the_lowest", VarOp(0x74, 0, -32768), 32767},
        VarCase{"sign", VarOp(0x64, 0, -17), -1},
        VarCase{"sign_of_zero", Cat({SetVar(0, 5), VarOp(0x64, 0, 0)}), 0},
        VarCase{"from_a_variable", Cat({SetVar(5, 321), Bytes{0x14, 0x00, 0x00, 0x05, 0x00}}), 321},
        VarCase{"toggled_opcode", Bytes{0x1C, 0x00, 0x02, 0x2A, 0x00}, 42},
        VarCase{"task_variables", Cat({SetVar(47, 11), VarOp(0x24, 47, 1), Bytes{0x14, 0, 0, 47, 0}}), 12},
        VarCase{"message", Bytes{0x14, 0x00, 0x0F, 0x00, 0x00}, 0},
        VarCase{"output_status", Cat({Bytes{0x21, 0x81}, Bytes{0x14, 0x00, 0x03, 0x00, 0x00}}), 0x8F},
        VarCase{"program_slot", Bytes{0x14, 0x00, 0x08, 0x00, 0x00}, 0},
        VarCase{"battery", Bytes{0x14, 0x00, 0x22, 0x00, 0x00}, 9000}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinesCase {
    const char* name;
    Bytes code;
    Lines lines;
};

std::ostream& operator<<(std::ostream& os, const LinesCase& c)
{
    return os << c.name;
}

class Shows : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Shows, WhatAUserWouldSee)
{
    Brick brick;
    brick.Task(0, GetParam().code);
    EXPECT_EQ(brick.Run(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, Shows,
    ::testing::Values(
        // On(OUT_A+OUT_B) after the power and direction nqc sets first.
        LinesCase{"outputs_on",
                  {0x13, 0x07, 0x02, 0x07, 0xE1, 0x87, 0x21, 0x83},
                  {"outputs A fwd 7  B fwd 7  C off", "task 0 stopped"}},
        // A change that shows nothing makes no line: the direction of an output that is off.
        LinesCase{"direction_of_an_off_output", {0xE1, 0x01, 0xE1, 0x81}, {"task 0 stopped"}},
        LinesCase{"reverse_flip_power_float",
                  {0x21, 0x81, 0xE1, 0x01, 0x13, 0x01, 0x02, 0x03, 0xE1, 0x41, 0x21, 0x04, 0x21, 0x41},
                  {"outputs A fwd 7  B off  C off", "outputs A rev 7  B off  C off",
                   "outputs A rev 3  B off  C off", "outputs A fwd 3  B off  C off",
                   "outputs A fwd 3  B off  C float", "outputs A off  B off  C float", "task 0 stopped"}},
        LinesCase{"power_from_a_variable_is_kept_to_0_7",
                  Cat({SetVar(3, 12), Bytes{0x13, 0x02, 0x00, 0x03, 0x21, 0x82}}),
                  {"outputs A off  B fwd 7  C off", "task 0 stopped"}},
        LinesCase{"sound_and_tone",
                  {0x51, 0x02, 0x23, 0xB8, 0x01, 0x14},
                  {"sound 2", "tone 440 Hz 200 ms", "task 0 stopped"}},
        LinesCase{"display_does_nothing",
                  {0x33, 0x02, 0x04, 0x00, 0xE5, 0x00, 0x00, 0x00, 0x01, 0x00},
                  {"task 0 stopped"}},
        LinesCase{"send_message", {0xB2, 0x02, 0x03}, {"sent message 3", "task 0 stopped"}},
        // if (x != 0) sound 1 else sound 2: the short test jumps (to the else
        // part, 5 bytes after its offset) when its relation, 0 != x, does not hold.
        LinesCase{"short_test_taken",
                  Cat({SetVar(0, 0),
                       Bytes{0x85, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x05},
                       SOUND_1,
                       {0x27, 0x03},
                       SOUND_2}),
                  {"sound 2", "task 0 stopped"}},
        LinesCase{"short_test_not_taken",
                  Cat({SetVar(0, 1),
                       Bytes{0x85, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x05},
                       SOUND_1,
                       {0x27, 0x03},
                       SOUND_2}),
                  {"sound 1", "task 0 stopped"}},
        // The short test's offset is read unsigned: 0xED jumps 237 bytes ahead, to the end.
        LinesCase{"short_test_forward_past_127",
                  Cat({Bytes{0x85, 0x42, 0x00, 0x00, 0x00, 0x00, 0xED}, Bytes(234, 0x90), SOUND_2}),
                  {"task 0 stopped"}},
        // do { sound 1; x++ } while (x < 3): back 13 bytes while 2 >= x.
        LinesCase{"long_test_backwards",
                  Cat({SOUND_1, VarOp(0x24, 0, 1), Bytes{0x95, 0x42, 0x00, 0x02, 0x00, 0x00, 0xF3, 0xFF}}),
                  {"sound 1", "sound 1", "sound 1", "task 0 stopped"}},
        LinesCase{
            "relations",
            Cat({SetVar(0, 5),
                 // 5 > 5 fails: jump over sound 1; 5 < 6 holds: sound 2; 5 != 5 fails: jump over sound 1.
                 Bytes{0x85, 0x02, 0x00, 0x05, 0x00, 0x00, 0x03}, SOUND_1,
                 Bytes{0x85, 0x40, 0x02, 0x00, 0x00, 0x06, 0x03}, SOUND_2,
                 Bytes{0x85, 0xC0, 0x02, 0x00, 0x00, 0x05, 0x03}, SOUND_1}),
            {"sound 2", "task 0 stopped"}},
        LinesCase{"long_jump",
                  Cat({Bytes{0x72, 0x02, 0x01}, Bytes(128, 0x90), SOUND_2}),
                  {"sound 2", "task 0 stopped"}},
        // repeat (3) for the RCX 2: decrement, jump out below 0.
        LinesCase{"decrement_loop",
                  Cat({SetVar(45, 3), Bytes{0xF2, 0x2D, 0x05}, SOUND_1, Bytes{0x27, 0x86}}),
                  {"sound 1", "sound 1", "sound 1", "task 0 stopped"}},
        // repeat (2) for nqc's default target: the loop counter.
        LinesCase{"loop_counter",
                  Cat({Bytes{0x82, 0x02, 0x02, 0x37, 0x05}, SOUND_2, Bytes{0x27, 0x85}}),
                  {"sound 2", "sound 2", "task 0 stopped"}},
        LinesCase{"return_ends_a_task", Cat({Bytes{0xF6}, SOUND_1}), {"task 0 stopped"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Interpreter, SubroutinesReturnAtTheirEndOrAtReturn)
{
    Brick brick;
    brick.Sub(1, Cat({SOUND_1, Bytes{0x17, 0x02}, SOUND_1}));
    brick.Sub(2, Cat({SOUND_2, Bytes{0xF6}, SOUND_2}));
    brick.Task(0, Cat({Bytes{0x17, 0x01}, Bytes{0x51, 0x03}}));
    EXPECT_EQ(brick.Run(), (Lines{"sound 1", "sound 2", "sound 1", "sound 3", "task 0 stopped"}));
}

TEST(Interpreter, TasksTakeTurnsOneInstructionEach)
{
    Brick brick;
    brick.Task(0, Cat({Bytes{0x71, 0x01}, SOUND_1, SOUND_1, SOUND_1}));
    brick.Task(1, Cat({SOUND_2, SOUND_2}));
    EXPECT_EQ(brick.Run(), (Lines{"task 1 started", "sound 2", "sound 1", "sound 2", "sound 1",
                                  "task 1 stopped", "sound 1", "task 0 stopped"}));
    // Each instruction takes INSTRUCTION_TIME of the brick's clock.
    EXPECT_DOUBLE_EQ(brick.times[1], 1 * INSTRUCTION_TIME / 1e6);
    EXPECT_DOUBLE_EQ(brick.times[2], 2 * INSTRUCTION_TIME / 1e6);
}

TEST(Interpreter, TaskVariablesBelongToEachTask)
{
    Brick brick;
    // Task 1 sets its var 47 to 5 and copies it to global 1; task 0 does the same with 9 into global 0.
    brick.Task(1, Cat({SetVar(47, 5), Bytes{0x14, 0x01, 0x00, 47, 0x00}}));
    brick.Task(0, Cat({Bytes{0x71, 0x01}, SetVar(47, 9), Bytes{0x90}, Bytes{0x14, 0x00, 0x00, 47, 0x00}}));
    brick.Run();
    EXPECT_EQ(brick.state.globals[0], 9);
    EXPECT_EQ(brick.state.globals[1], 5);
}

TEST(Interpreter, StartRestartsAndStopStops)
{
    Brick brick;
    // Task 1 waits forever after a sound; task 0 starts it twice, then stops it and ends.
    brick.Task(1, Cat({SOUND_2, Bytes{0x43, 0x02, 0xFF, 0x7F}}));
    brick.Task(0, Cat({Bytes{0x71, 0x01, 0x90, 0x90, 0x71, 0x01, 0x90, 0x90, 0x81, 0x01}}));
    EXPECT_EQ(brick.Run(), (Lines{"task 1 started", "sound 2", "task 1 started", "sound 2", "task 1 stopped",
                                  "task 0 stopped"}));
    EXPECT_FALSE(brick.vm.AnyRunning());
}

TEST(Interpreter, StopAllFromAProgram)
{
    Brick brick;
    brick.Task(1, Bytes{0x43, 0x02, 0xFF, 0x7F});
    brick.Task(0, Bytes{0x71, 0x01, 0x90, 0x50, 0x51, 0x01});
    EXPECT_EQ(brick.Run(), (Lines{"task 1 started", "task 0 stopped", "task 1 stopped"}));
}

TEST(Interpreter, WaitsInTicksOfTenMilliseconds)
{
    Brick brick;
    brick.Task(0, Cat({SOUND_1, Bytes{0x43, 0x02, 0x0A, 0x00}, SOUND_2}));
    EXPECT_EQ(brick.Run(50), (Lines{"sound 1"}));
    EXPECT_EQ(brick.vm.NextDue(), 100'000 + INSTRUCTION_TIME); // the wait ran at 250 us
    EXPECT_FALSE(brick.vm.Runnable()); // the tower's loop may sleep until then
    EXPECT_EQ(brick.RunUntil(99), Lines{});
    EXPECT_EQ(brick.RunUntil(101), (Lines{"sound 2", "task 0 stopped"}));
    EXPECT_DOUBLE_EQ(brick.times[0], 0.10025);
    EXPECT_EQ(brick.vm.NextDue(), BRICK_NEVER);
    // A program that loops can always run.
    Brick loop;
    loop.Task(0, Bytes{0x90, 0x27, 0x82});
    loop.Run(10);
    EXPECT_TRUE(loop.vm.Runnable());
    EXPECT_LE(loop.vm.NextDue(), 10'000 + INSTRUCTION_TIME);
}

TEST(Interpreter, TimersCountTenthsAndFastTimersHundredths)
{
    Brick brick;
    // Clear timer 1, wait 350 ms, read Timer(1) into var 0 and FastTimer(1) into var 1.
    brick.Task(0, Bytes{0xA1, 0x01, 0x43, 0x02, 0x23, 0x00, 0x14, 0x00, 0x01, 0x01, 0x00, 0x14, 0x01, 0x1A,
                        0x01, 0x00});
    brick.Run(1000);
    EXPECT_EQ(brick.state.globals[0], 3);
    EXPECT_EQ(brick.state.globals[1], 35);
}

TEST(Interpreter, SensorsAndMessagesAreReadAsTheyStand)
{
    Brick brick;
    // Wait until SENSOR_1 (boolean) is 1: chkl 1 != SensorBool(0) jumps back to itself.
    brick.Task(0, Cat({Bytes{0x95, 0x82, 0x0D, 0x01, 0x00, 0x00, 0xFA, 0xFF}, SOUND_1,
                       Bytes{0x14, 0x00, 0x09, 0x00, 0x00}, Bytes{0x14, 0x01, 0x0F, 0x00, 0x00}, Bytes{0x90},
                       Bytes{0x14, 0x02, 0x0F, 0x00, 0x00}}));
    EXPECT_EQ(brick.Run(100), Lines{});
    brick.state.sensors[0].value = 55;
    brick.state.message = 7;
    EXPECT_EQ(brick.RunUntil(200), (Lines{"sound 1", "task 0 stopped"}));
    EXPECT_EQ(brick.state.globals[0], 55);
    EXPECT_EQ(brick.state.globals[1], 7);
    EXPECT_EQ(brick.state.globals[2], 0);
    EXPECT_EQ(brick.state.message, 0);
}

TEST(Interpreter, RandomStaysInItsRange)
{
    Brick brick;
    // 100 times: var 0 = Random(5); if var 0 > 5 sound 1 (never).
    brick.Task(0, Cat({SetVar(45, 100), Bytes{0xF2, 0x2D, 0x11}, Bytes{0x14, 0x00, 0x04, 0x05, 0x00},
                       Bytes{0x85, 0x42, 0x00, 0x05, 0x00, 0x00, 0x03}, SOUND_1, Bytes{0x27, 0x92}}));
    EXPECT_EQ(brick.Run(1000), Lines{"task 0 stopped"});
}

struct FaultCase {
    const char* name;
    Bytes code;
    std::string error;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c)
{
    return os << c.name;
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

// One line names the problem, the task and the address; the task stops, the
// other task goes on.
TEST_P(Faults, StopTheirTaskWithOneLine)
{
    Brick brick;
    brick.Task(1, Cat({SOUND_2, SOUND_2, SOUND_2}));
    brick.Task(0, Cat({Bytes{0x71, 0x01}, GetParam().code, SOUND_1}));
    const Lines lines = brick.Run();
    const auto count = [&lines](const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    EXPECT_EQ(count(GetParam().error), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(count("sound 2"), 3);
    EXPECT_EQ(count("task 1 stopped"), 1);
    EXPECT_EQ(count("sound 1"), 0);
    EXPECT_EQ(count("task 0 stopped"), 0);
    EXPECT_EQ(lines.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Code, Faults,
    ::testing::Values(
        FaultCase{"unsupported_opcode",
                  {0xB4, 0x02, 0x01, 0x00, 0x05},
                  "error: unsupported opcode 0xb4 in task 0 at address 2"},
        FaultCase{"unsupported_source",
                  {0x14, 0x00, 0x15, 0x00, 0x00},
                  "error: opcode 0x14 uses unsupported source 21 in task 0 at address 2"},
        FaultCase{"missing_variable",
                  {0x14, 0x30, 0x02, 0x00, 0x00},
                  "error: opcode 0x14 uses variable 48, which does not exist in task 0 at address 2"},
        FaultCase{"jump_outside",
                  {0x27, 0x8A},
                  "error: opcode 0x27 jumps to -7, outside the code in task 0 at address 2"},
        FaultCase{"cut_short",
                  {0x14, 0x00},
                  "error: opcode 0x14 runs past the end of the code in task 0 at address 2"},
        FaultCase{"missing_subroutine",
                  {0x17, 0x05},
                  "error: opcode 0x17 calls subroutine 5, which is not loaded in task 0 at address 2"},
        FaultCase{"missing_input",
                  {0x32, 0x03, 0x01},
                  "error: opcode 0x32 uses input 3, which does not exist in task 0 at address 2"},
        FaultCase{"loop_check_without_loop",
                  {0x37, 0x02},
                  "error: opcode 0x37 checks a loop counter, but no loop is open in task 0 at address 2"},
        FaultCase{"five_loops",
                  {0x82, 0x02, 0x01, 0x82, 0x02, 0x01, 0x82, 0x02, 0x01, 0x82, 0x02, 0x01, 0x82, 0x02, 0x01},
                  "error: opcode 0x82 nests more than 4 loops in task 0 at address 14"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Interpreter, AFaultInASubroutineNamesIt)
{
    Brick brick;
    brick.Sub(3, Cat({SOUND_1, Bytes{0x60}}));
    brick.Task(0, Bytes{0x17, 0x03});
    EXPECT_EQ(brick.Run(),
              (Lines{"sound 1", "error: unsupported opcode 0x60 in task 0, subroutine 3 at address 2"}));
}

TEST(Interpreter, SendMessageLeavesAFrame)
{
    Brick brick;
    brick.Task(0, Cat({SetVar(0, 300), Bytes{0xB2, 0x00, 0x00}}));
    brick.Run();
    EXPECT_EQ(brick.vm.TakeSent(), (Bytes{0x55, 0xFF, 0x00, 0xF7, 0x08, 0x2C, 0xD3, 0x23, 0xDC}));
    EXPECT_EQ(brick.vm.TakeSent(), Bytes{});
}

TEST(Interpreter, StartingATaskThatIsNotThereDoesNothing)
{
    Brick brick;
    std::vector<ReportLine> out;
    EXPECT_FALSE(brick.vm.StartTask(0, 0, out));
    EXPECT_TRUE(out.empty());
    brick.Task(0, Bytes{0x71, 0x04, 0x51, 0x01});
    EXPECT_EQ(brick.Run(), (Lines{"sound 1", "task 0 stopped"}));
}

TEST(Interpreter, AStallIsNotReplayed)
{
    Brick brick;
    // An endless loop of sounds: after a 10 s stall only MAX_CATCH_UP of it runs.
    brick.Task(0, Bytes{0x51, 0x01, 0x27, 0x83});
    std::vector<ReportLine> out;
    brick.vm.StartTask(0, 0, out);
    brick.vm.RunUntil(10'000'000, out);
    const auto sounds = static_cast<std::size_t>(CInterpreter::MAX_CATCH_UP / INSTRUCTION_TIME / 2);
    EXPECT_LE(out.size(), sounds + 3);
    EXPECT_GE(out.size(), sounds - 1);
    EXPECT_GE(out.back().t, 9.95);
}

} // namespace
