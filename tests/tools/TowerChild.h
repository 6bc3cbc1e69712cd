#pragma once

// The real zumi-tower, started as a user starts it, for the tests of
// tests/tools: its lines as they come, with the time each arrived, and its
// standard input. Header only: each test program includes what it uses.

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace zumi_test {

class TowerChild {
public:
    using Clock = std::chrono::steady_clock;

    // Starts zumi-tower with `args`; with `addProgram` false, `args` name
    // the program to start themselves (a shell that redirects, say).
    explicit TowerChild(std::vector<std::string> args, bool addProgram = true)
        : m_child(addProgram ? WithProgram(std::move(args)) : std::move(args), Options())
    {
    }

    // The next line ("" when none comes within `timeout`), and when it came.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::string line = m_child.ReadLine(timeout);
        m_at = Clock::now();
        return line;
    }
    Clock::time_point LineTime() const { return m_at; }

    // The slave path from the first line, "listening on PATH ..."; "" when
    // the first line is another.
    std::string SlavePath()
    {
        const std::string line = ReadLine();
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0)
            return {};
        const std::string rest = line.substr(prefix.size());
        return rest.substr(0, rest.find(' '));
    }

    // A line to the tower's standard input.
    bool Input(const std::string& line) { return m_child.WriteInput(line + "\n"); }
    // Text to the tower's standard input, as it is.
    bool Write(const std::string& text) { return m_child.WriteInput(text); }
    // The process id while the tower runs, else -1.
    pid_t Pid() const { return m_child.Pid(); }
    int Stop(int sig) { return m_child.Stop(sig); }
    int Wait() { return m_child.Wait(); }

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> args)
    {
        args.insert(args.begin(), ZUMI_TOWER_BIN);
        return args;
    }
    static ChildOptions Options()
    {
        ChildOptions options;
        options.in = ChildInput::Pipe;
        return options;
    }

    ChildProcess m_child;
    Clock::time_point m_at = Clock::now();
};

// Writes `bytes` to the terminal at `path`, as a program on the other side
// of the tower does; false when that failed.
inline bool WriteToTerminal(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

} // namespace zumi_test
