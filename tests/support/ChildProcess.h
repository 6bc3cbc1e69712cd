#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zumi_test {

// Where a child's standard output or error goes.
enum class ChildOutput {
    Inherit, // ours
    Capture, // a pipe that ReadLine/ReadAll read (standard output only)
    Discard, // /dev/null
};

// Where a child's standard input comes from.
enum class ChildInput {
    Inherit, // ours
    Pipe,    // a pipe that WriteInput writes and CloseInput closes
    Null,    // /dev/null
};

struct ChildOptions {
    ChildOutput out = ChildOutput::Capture;
    ChildOutput err = ChildOutput::Inherit; // Inherit or Discard
    // "NAME=value" entries for the child, on top of (or replacing) ours.
    std::vector<std::string> env;
    ChildInput in = ChildInput::Inherit; // for programs started with argv; a fork keeps ours
};

// One child process of a test or a benchmark: a program started with its
// arguments, or a forked copy of this process that runs a function. The
// destructor kills (SIGKILL) and reaps a child that is still running, so no
// test leaves one behind. Used from one thread.
class ChildProcess {
public:
    // Starts argv[0] (searched in PATH when it has no '/') with `argv`.
    // Started() tells whether that worked.
    explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
    // Runs `body` in a forked copy of this process, which then ends with the
    // status `body` returned. Only standard output follows `options`.
    static ChildProcess Fork(const std::function<int()>& body, const ChildOptions& options = {});

    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0 || m_status != NOT_STARTED; }
    // The child's process id while it runs (not yet reaped), else -1.
    pid_t Pid() const { return m_pid; }

    // The next line of the captured output without its '\n', or "" when none
    // comes within `timeout` or the output has ended.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // The captured output until it ends or `timeout` passes.
    std::string ReadAll(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // Writes `text` to the child's standard input (ChildInput::Pipe); false
    // when it could not all be written. The first call makes this process
    // ignore SIGPIPE, so a child that has ended gives false, not a crash.
    bool WriteInput(const std::string& text);
    // Closes the child's standard input: it reads the end of the file.
    void CloseInput();

    // Sends `sig` to a child that is still running.
    void Signal(int sig);
    // Waits for the child to end: its exit status, 128 + the signal that
    // ended it, or -1 when it did not start or does not end within `timeout`
    // (it is killed then). Asking again gives the same answer.
    int Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Signal(sig), then Wait(timeout).
    int Stop(int sig, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

private:
    ChildProcess() = default;
    // Reads what is there within `timeout` into m_buffer; false at the end
    // of the output or when nothing came.
    bool Fill(std::chrono::steady_clock::time_point deadline);

    static constexpr int NOT_STARTED = -2;
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;              // our end of the input pipe
    int m_status = NOT_STARTED; // set once the child is reaped
    std::string m_buffer;
};

} // namespace zumi_test
