#include "TowerLoop.h"

#include "StdinCommand.h"

#include "link/RCXFrame.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

CTowerLoop::CTowerLoop(int master, int input, const TowerOptions& options, bool echo, CBrick& brick)
    : m_master(master), m_input(input), m_options(options), m_brick(brick),
      m_printer(options, [this](const RCXFrameEvent& frame,
                                std::vector<std::string>& lines) { return OnFrame(frame, lines); }),
      m_wire(options.pace, echo), m_start(std::chrono::steady_clock::now())
{
}

BrickTime CTowerLoop::Now() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start)
        .count();
}

// One line to stdout, flushed at once: scripts read it through a pipe.
bool CTowerLoop::Print(const std::string& line)
{
    m_output = m_output && std::fputs(line.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF &&
               std::fflush(stdout) == 0;
    return m_output;
}

bool CTowerLoop::Print(const std::vector<ReportLine>& lines)
{
    for (const ReportLine& line : lines)
        Print(line.Render(m_options.json));
    return m_output;
}

// A good frame, handed on by the printer: the brick takes it.
bool CTowerLoop::OnFrame(const RCXFrameEvent& frame, std::vector<std::string>& lines)
{
    std::vector<std::uint8_t> reply;
    std::vector<ReportLine> out;
    const bool known = m_brick.Receive(frame, m_now, reply, out);
    for (const ReportLine& line : out)
        lines.push_back(line.Render(m_options.json));
    if (!reply.empty())
        m_wire.ToHost(reply, m_now);
    return known;
}

// Brings everything up to `now`: the program, what has crossed the wire,
// and what is due to go back.
void CTowerLoop::Pump(BrickTime now)
{
    m_now = now;
    std::vector<ReportLine> out;
    m_brick.RunUntil(now, out);
    Print(out);
    for (const CWireQueue::Arrival& arrival : m_wire.TakeArrived(now))
        for (const std::string& line : m_printer.Feed(arrival.bytes, BrickSeconds(arrival.read)))
            Print(line);
    const std::vector<std::uint8_t> sent = m_brick.TakeSent();
    for (std::size_t at = 0; at + RCX_FRAME_SIZE <= sent.size(); at += RCX_FRAME_SIZE)
        m_wire.BrickSends({sent.begin() + static_cast<std::ptrdiff_t>(at),
                           sent.begin() + static_cast<std::ptrdiff_t>(at + RCX_FRAME_SIZE)},
                          now);
    Write(m_wire.TakeOutgoing(now));
    ReportDropped(now, false);
}

// Counts the brick's frames the wire dropped; says so once the first of
// them is DROPPED_PERIOD old, or at the end.
void CTowerLoop::ReportDropped(BrickTime now, bool final)
{
    if (const std::size_t dropped = m_wire.TakeDropped(); dropped > 0) {
        if (m_dropped == 0)
            m_droppedSince = now;
        m_dropped += dropped;
    }
    if (m_dropped == 0 || (!final && now - m_droppedSince < DROPPED_PERIOD))
        return;
    const std::string count = std::to_string(m_dropped);
    Print(ReportLine("dropped " + count + (m_dropped == 1 ? " frame" : " frames") +
                         " the brick sent (the wire was busy)",
                     CJsonLine("dropped").Number("frames", count), BrickSeconds(now))
              .Render(m_options.json));
    m_dropped = 0;
    m_droppedSince = BRICK_NEVER;
}

// Writes without waiting: what the terminal has no room for is dropped.
void CTowerLoop::Write(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

bool CTowerLoop::ReadTerminal(BrickTime now)
{
    std::uint8_t buf[CWireQueue::HOST_BUFFER];
    const ssize_t got = ::read(m_master, buf, std::min(sizeof buf, m_wire.HostRoom()));
    if (got > 0) {
        m_wire.FromHost(buf, static_cast<std::size_t>(got), now);
        m_heard = now;
        m_quietSaid = false;
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    std::fprintf(stderr, "zumi-tower: read: %s\n", got < 0 ? std::strerror(errno) : "end of file");
    return false;
}

void CTowerLoop::ReadInput()
{
    char buf[1024];
    const ssize_t got = ::read(m_input, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        m_input = -1; // ended: the brick keeps its inputs as they are
        return;
    }
    const auto refuse = [] {
        std::fprintf(stderr, "zumi-tower: a line of standard input longer than %zu bytes is ignored\n",
                     INPUT_LINE_MAX);
    };
    m_inputLine.append(buf, static_cast<std::size_t>(got));
    std::size_t nl;
    while ((nl = m_inputLine.find('\n')) != std::string::npos) {
        const std::string line = m_inputLine.substr(0, nl);
        m_inputLine.erase(0, nl + 1);
        if (std::exchange(m_inputSkipping, false))
            continue; // the end of a line refused before
        if (line.size() > INPUT_LINE_MAX) {
            refuse();
            continue;
        }
        StdinCommand command;
        std::string error;
        if (!ParseStdinCommand(line, command, error)) {
            std::fprintf(stderr, "zumi-tower: %s\n", error.c_str());
            continue;
        }
        if (command.kind == StdinCommand::Kind::Sensor) {
            // The program sees the new value from now on, not before.
            Pump(Now());
            m_brick.SetSensor(command.input, command.value);
        }
    }
    if (m_inputLine.size() > INPUT_LINE_MAX) {
        if (!m_inputSkipping)
            refuse();
        m_inputSkipping = true;
        m_inputLine.clear();
    }
}

int CTowerLoop::Run(const sigset_t& waitMask, const volatile sig_atomic_t& stop)
{
    int rc = 0;
    while (!stop && m_output) {
        BrickTime now = Now();
        Pump(now);
        if (!m_quietSaid && now - m_heard >= QUIET_TIME) {
            for (const std::string& line : m_printer.Flush(BrickSeconds(now), false))
                Print(line);
            std::vector<ReportLine> out;
            m_brick.Quiet(now, out);
            Print(out);
            m_quietSaid = true;
        }
        // Sleep until the next thing is due, or something arrives. A program
        // that can run is let run every RUN_PERIOD; a wait ends on time.
        BrickTime due = m_wire.NextDue();
        due = std::min(due, m_brick.Runnable() ? now + RUN_PERIOD : m_brick.NextDue());
        if (!m_quietSaid)
            due = std::min(due, m_heard + QUIET_TIME);
        if (m_dropped > 0)
            due = std::min(due, m_droppedSince + DROPPED_PERIOD);
        timespec wait{};
        if (due != BRICK_NEVER) {
            const BrickTime left = std::max<BrickTime>(due - now, 0);
            wait.tv_sec = static_cast<time_t>(left / 1'000'000);
            wait.tv_nsec = static_cast<long>(left % 1'000'000) * 1000;
        }
        // While the wire has no room, the host's bytes wait in the terminal.
        pollfd fds[2] = {{m_wire.HostRoom() > 0 ? m_master : -1, POLLIN, 0}, {m_input, POLLIN, 0}};
        const int n = ::ppoll(fds, m_input >= 0 ? 2 : 1, due == BRICK_NEVER ? nullptr : &wait, &waitMask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "zumi-tower: poll: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
        if (fds[0].revents != 0 && !ReadTerminal(Now())) {
            rc = 1;
            break;
        }
        if (m_input >= 0 && fds[1].revents != 0)
            ReadInput();
    }
    if (m_output) {
        const BrickTime now = Now();
        Pump(now);
        for (const std::string& line : m_printer.Flush(BrickSeconds(now), true))
            Print(line);
        std::vector<ReportLine> out;
        m_brick.Quiet(now, out);
        Print(out);
        ReportDropped(now, true);
    }
    return rc;
}
