#pragma once

// Small helpers shared by the benchmark programs: a pty standing in for the
// tower with a thread that drains it and stamps every completed frame,
// distributions, and the process's CPU time and RSS. The pty itself and the
// SDL virtual joysticks are the tests' own (tests/support).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Pty.h"
#include "support/VirtualPads.h"

namespace zumi_bench {

using Clock = std::chrono::steady_clock;

// Milliseconds from a to b.
double Ms(Clock::time_point a, Clock::time_point b);

// True when the program was started with --quick or ZUMI_BENCH_QUICK=1.
bool QuickRun(int argc, char** argv);
// The value of "--name=N" on the command line, or `fallback`.
long ArgNumber(int argc, char** argv, const char* name, long fallback);

// A pseudo-terminal whose master a reader thread drains all the time. Every
// byte read is counted; every 9th byte (the last byte of a frame when the
// sender writes whole frames) is stamped with the time of the read that
// brought it. The first `keepBytes` bytes are kept for inspection.
class PtyTower {
public:
    // The tower holds a descriptor of its own on the slave (raw, like the
    // virtual tower), so the terminal stays up between senders that open and
    // close it.
    explicit PtyTower(std::size_t keepBytes = 64);
    ~PtyTower();
    PtyTower(const PtyTower&) = delete;
    PtyTower& operator=(const PtyTower&) = delete;

    const std::string& SlavePath() const { return m_pty.SlavePath(); }

    // Bytes read so far.
    std::uint64_t Bytes() const;
    // Waits until at least `frames` frames are complete; false on timeout.
    bool WaitFrames(std::uint64_t frames, std::chrono::milliseconds limit) const;
    // The read time of frame `n` (0-based); only valid once it is complete.
    Clock::time_point FrameTime(std::uint64_t n) const;
    // The first bytes that arrived (up to keepBytes).
    std::vector<std::uint8_t> FirstBytes() const;
    // Every read as (time, byte count), when recording reads was switched on.
    void RecordReads(bool on);
    std::vector<std::pair<Clock::time_point, std::size_t>> Reads() const;
    // Forgets everything read so far (frame counting restarts at 0).
    void Reset();

private:
    void Run();

    zumi_test::Pty m_pty;
    int m_slaveFd = -1;
    int m_wake[2] = {-1, -1};
    std::size_t m_keep;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::uint64_t m_bytes = 0;
    std::vector<Clock::time_point> m_frameTimes;
    std::vector<std::uint8_t> m_first;
    bool m_record = false;
    std::vector<std::pair<Clock::time_point, std::size_t>> m_reads;
    std::thread m_thread;
};

// True when `got` starts with the frame of `message`.
bool SameFrame(const std::vector<std::uint8_t>& got, std::uint8_t message);

// Changes an input `presses` times on and off (toggle(true) presses,
// toggle(false) releases), each change a random 1 .. 1 + periodMs ms after
// the previous frame arrived, so that it lands at a random phase of a poll
// period. The latency of every change, from right before toggle() to the
// read that completed its frame, goes to makeMs or breakMs. False when a
// frame does not come within 2 s (the reason is printed).
bool MeasureChanges(PtyTower& tower, int presses, double periodMs, const std::function<void(bool)>& toggle,
                    std::vector<double>& makeMs, std::vector<double>& breakMs);

// SDL virtual joysticks (4 axes, 24 buttons, 1 hat). They start SDL's
// joystick subsystem for the bench (Started()); attached pads are visible to
// a gamepad system started later in the same process.
using zumi_test::VirtualPads;

struct Distribution {
    std::size_t n = 0;
    double p50 = 0, p99 = 0, max = 0, mean = 0;
};
Distribution Summarize(std::vector<double> values);
// "p50 5.12  p99 10.40  max 11.02 ms (n 1000)"
std::string Format(const Distribution& d, const char* unit, int decimals = 2);

// CPU time (user + system) of the whole process, in seconds.
double ProcessCpuSeconds();
// VmRSS and VmHWM of this process, in MB.
double RssMb();
double PeakRssMb();
// CPU time (ns, from schedstat) and wake-ups (voluntary context switches)
// of every thread of this process, by thread id, with the thread's name.
struct ThreadCpu {
    int tid = 0;
    std::string name;
    double cpuMs = 0;
    long wakeups = 0;
};
std::vector<ThreadCpu> ThreadTimes();
// Prints the threads' CPU over the stretch between two snapshots, busiest first.
void PrintThreadDelta(const std::vector<ThreadCpu>& before, const std::vector<ThreadCpu>& after,
                      double seconds);

// The 1-minute load average, and the number of online cores.
double LoadAverage();
int Cores();

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder so that nothing
// of the user's settings is read or written; returns the folder.
std::string PrivateHome();

// The path of a program built in the same build folder as this bench
// (bin/NAME), or "" when it is not there.
std::string BuiltProgram(const std::string& name);

// One line for the RESULTS table: "| name | value | goal | verdict |".
void ResultLine(const std::string& figure, const std::string& value, const std::string& goal, bool met);

} // namespace zumi_bench
