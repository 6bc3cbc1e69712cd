#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// Running a helper program (the nqc compiler) to its end: no shell, standard
// input from /dev/null, standard output and error captured together, and a
// bounded wait that a flag can cut short. Any thread; one call runs one
// child and reaps it before it returns, so no child is ever left behind.

// What became of a run.
struct ProgramRun {
    enum class Outcome {
        Exited,        // it ended by itself: see `status`
        CouldNotStart, // no such program, not executable...: see `error`
        TimedOut,      // it was still running at the deadline and was killed
        Cancelled      // the cancel flag came true and it was killed
    };
    Outcome outcome = Outcome::CouldNotStart;
    int status = -1;    // Exited: the exit status, or 128 + the signal that ended it
    int error = 0;      // CouldNotStart: the errno
    std::string output; // what it wrote, at most PROGRAM_OUTPUT_LIMIT bytes
};

// The exit status waitpid's `waitStatus` means: the status a program gave,
// 128 + the signal that ended it, or -1 for neither.
int ExitStatusOf(int waitStatus);

// More output than this is read and dropped, so a chatty child never stalls.
inline constexpr std::size_t PROGRAM_OUTPUT_LIMIT = 64 * 1024;

// The path of the executable `name` in the folders of PATH, as a shell finds
// it; "" when there is none. A name with a '/' is returned as it is when it
// is executable.
std::string FindProgram(const std::string& name);

// Runs `argv` (argv[0] a path, or a name looked up in PATH) until it ends,
// `timeout` passes or `*cancel` becomes true (looked at every 50 ms). A
// child still running then is killed (SIGKILL) and reaped. The child runs in
// a process group of its own, so the terminal's Ctrl+C does not reach it:
// the caller decides, through the flag.
ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::atomic<bool>* cancel = nullptr);
