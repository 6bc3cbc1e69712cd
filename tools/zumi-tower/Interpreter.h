#pragma once

#include "BrickClock.h"
#include "BrickProgram.h"
#include "BrickState.h"
#include "ReportLine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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
// nothing. Anything else stops its task with one error line naming the
// problem, the opcode, the task and the address; the other tasks go on.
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
    // What went wrong in an instruction; empty when nothing did.
    using Problem = std::string;

    const std::vector<std::uint8_t>& CodeOf(int task) const;
    int Pick(BrickTime at) const;
    void Step(int task, std::vector<ReportLine>& out);
    Problem Execute(Task& task, const std::vector<std::uint8_t>& code, std::size_t& next,
                    std::vector<ReportLine>& out);
    Problem Read(const Task& task, int type, int data, int& value) const;
    Problem Write(Task& task, int var, int value);
    Problem Jump(std::size_t from, int offset, const std::vector<std::uint8_t>& code,
                 std::size_t& next) const;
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
