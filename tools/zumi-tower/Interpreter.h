#pragma once

#include "BrickClock.h"
#include "BrickProgram.h"
#include "BrickState.h"
#include "ReportLine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The brick's byte-code interpreter: the tasks of the chosen program slot,
// run as the brick runs them. Each INSTRUCTION_TIME the next task that can
// run (round robin, in task order) executes one instruction; a task in a
// Wait can run again once its time has come. Time is the tower's clock
// (BrickClock.h), given by the caller; the interpreter keeps its own clock,
// which never runs ahead of the time it is given.
//
// It knows the byte code that nqc emits for the RCX 2 and for nqc's default
// target: variables (the 32 globals, and the 16 task variables 32..47 of the
// RCX 2) and their arithmetic, the short and long branches and tests, the
// loop counters and the decrementing loops, subroutines, starting and
// stopping tasks, Wait, the outputs, sounds and tones, messages, timers,
// random numbers and the inputs; the display opcodes are accepted and do
// nothing. One table (InterpreterOps.cpp) gives each opcode its name, the
// layout of its operands (ByteCode.h) and its handler: an instruction's
// length and what it does come from its row alone. Anything else stops its
// task with one error line naming the problem, the opcode, the task and the
// address; the other tasks go on.
//
// What a user would see goes to the `out` lines: "outputs A fwd 7  B off
// C off" when the outputs change, "sound 2", "tone 440 Hz 200 ms",
// "program 1 started", "task 1 started", "task 0 stopped", "sent message 3"
// and the error lines. One thread.
class CInterpreter {
public:
    // The loop counters a task can nest, and the subroutine calls.
    static constexpr std::size_t MAX_LOOPS = 4;
    static constexpr std::size_t MAX_CALLS = 8;
    // After a stall (the process stopped, a slow machine) the interpreter
    // catches up at most this much instead of replaying it all.
    static constexpr BrickTime MAX_CATCH_UP = 50'000;
    // The battery level a program reads: 9 V.
    static constexpr int BATTERY_MILLIVOLTS = 9000;

    CInterpreter(BrickState& state, const BrickPrograms& programs);

    // Starts task `task` of the chosen slot, from its beginning when it runs
    // already. False (and nothing happens) when the slot has no such task.
    bool StartTask(int task, BrickTime now, std::vector<ReportLine>& out);
    // Stops one task, or all of them; each that was running says so.
    void StopTask(int task, BrickTime now, std::vector<ReportLine>& out);
    void StopAll(BrickTime now, std::vector<ReportLine>& out);
    bool AnyRunning() const;
    bool Running(int task) const;

    // Runs the tasks up to `now`.
    void RunUntil(BrickTime now, std::vector<ReportLine>& out);
    // When RunUntil has work next: the interpreter's clock when a task can
    // run at once, the end of the earliest wait, or BRICK_NEVER.
    BrickTime NextDue() const;
    // Whether a task can run at once (it is not waiting).
    bool Runnable() const { return Pick(m_clock) >= 0; }
    // Set-message frames the program sent (SendMessage) since the last call.
    std::vector<std::uint8_t> TakeSent();

private:
    struct Call {
        int sub;
        std::size_t pc;
    };
    struct Task {
        bool running = false;
        unsigned starts = 0; // counts starts and stops, so a step sees its task restarted
        int sub = -1;        // the subroutine being run, -1 for the task's own code
        std::size_t pc = 0;
        std::vector<Call> calls;
        std::vector<int> loops;
        BrickTime wakeAt = 0;
        std::array<std::int16_t, 16> locals{};
    };
    // Where an operand's value comes from: the type byte the byte code puts
    // before the value. Any other type is a source the brick does not know.
    enum class Source : std::uint8_t {
        Variable = 0,
        Timer = 1,
        Constant = 2,
        OutputStatus = 3,
        Random = 4,
        ProgramSlot = 8,
        SensorValue = 9,
        SensorType = 10,
        SensorMode = 11,
        SensorRaw = 12,
        SensorBoolean = 13,
        Message = 15,
        FastTimer = 26,
        Battery = 34,
    };
    // Why an instruction stopped its task: byte code the brick does not run,
    // or what the instruction found wrong.
    struct Problem {
        enum class Kind { Unsupported, Failed };
        Kind kind;
        std::string what; // for Failed: "uses variable 48, which does not exist"

        static Problem Unsupported() { return {Kind::Unsupported, {}}; }
        static Problem Failed(std::string what) { return {Kind::Failed, std::move(what)}; }

        // The error line's text for the instruction that begins with `opcode`:
        // "unsupported opcode 0xb4", "opcode 0x14 uses variable 48, ...".
        std::string Text(std::uint8_t opcode) const;
    };
    // What an instruction, or a step of one, came to: nothing wrong, or the problem.
    using Outcome = std::optional<Problem>;
    // One instruction as it runs, and the instructions' table (InterpreterOps.cpp).
    struct Instruction;
    class Ops;

    const std::vector<std::uint8_t>& CodeOf(int task) const;
    int Pick(BrickTime at) const;
    void Step(int task, std::vector<ReportLine>& out);
    Outcome Execute(Task& task, const std::vector<std::uint8_t>& code, std::size_t& next,
                    std::vector<ReportLine>& out);
    Outcome Read(const Task& task, Source type, int data, int& value) const;
    Outcome Write(Task& task, int var, int value);
    Outcome Jump(std::size_t from, int offset, const std::vector<std::uint8_t>& code,
                 std::size_t& next) const;
    // Returns from a subroutine: the caller's code again, and where in it to go on.
    std::size_t Return(Task& task);
    void End(int task, std::vector<ReportLine>& out);
    void Fault(int task, std::uint8_t opcode, const Problem& problem, std::vector<ReportLine>& out);
    void ShowOutputs(std::vector<ReportLine>& out);

    BrickState& m_state;
    const BrickPrograms& m_programs;
    std::array<Task, BRICK_TASKS> m_tasks;
    BrickTime m_clock = 0; // when the next instruction runs
    int m_next = 0;        // the task whose turn it is
    std::string m_shownOutputs;
    std::vector<std::uint8_t> m_sent;
};
