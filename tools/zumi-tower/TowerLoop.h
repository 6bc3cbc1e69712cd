#pragma once

#include "Brick.h"
#include "TowerPrinter.h"
#include "WireQueue.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

// The tower's one loop: reads the terminal's master side and standard
// input, lets the brick run, and writes the echo and the brick's replies
// back without ever waiting for room (what does not fit is dropped: the
// program on the other side may never read). It reads from the terminal
// only what the wire has room for (CWireQueue). Every report line goes to
// standard output at once; the brick's frames the wire had no time for are
// counted in one line a second at most ("dropped 40 frames the brick sent
// (the wire was busy)"). A line of standard input longer than
// INPUT_LINE_MAX is refused as soon as it is that long, and skipped to its
// end. One thread: it runs until a stop signal, a failed read of the
// terminal, or a failed write of standard output.
class CTowerLoop {
public:
    // The line is quiet, and bytes outside frames are reported, after this long.
    static constexpr BrickTime QUIET_TIME = 200'000;
    // While a task can run, the loop wakes this often to let it.
    static constexpr BrickTime RUN_PERIOD = 5'000;
    // The brick's frames dropped are reported this long after the first of them.
    static constexpr BrickTime DROPPED_PERIOD = 1'000'000;
    // The longest line standard input may send; a command takes a few words.
    static constexpr std::size_t INPUT_LINE_MAX = 256;

    CTowerLoop(int master, int input, const TowerOptions& options, bool echo, CBrick& brick);

    // Lines written before the loop runs (the first line, a program started).
    bool Print(const std::string& line);
    bool Print(const std::vector<ReportLine>& lines);
    // The time since the loop was made.
    BrickTime Now() const;

    // Runs until `stop` is set by a signal, which only arrives during the
    // waits (`waitMask` lets the stop signals through); the exit status.
    int Run(const sigset_t& waitMask, const volatile sig_atomic_t& stop);

private:
    bool OnFrame(const RCXFrameEvent& frame, std::vector<std::string>& lines);
    void Pump(BrickTime now);
    bool ReadTerminal(BrickTime now);
    void ReadInput();
    void ReportDropped(BrickTime now, bool final);
    void Write(const std::vector<std::uint8_t>& bytes);

    int m_master;
    int m_input; // standard input, -1 once it has ended
    TowerOptions m_options;
    CBrick& m_brick;
    CTowerPrinter m_printer;
    CWireQueue m_wire;
    std::chrono::steady_clock::time_point m_start;
    BrickTime m_now = 0;     // the time of what is being handled
    BrickTime m_heard = 0;   // when the terminal last had bytes
    bool m_quietSaid = true; // the quiet since then has been reported
    bool m_output = true;    // standard output still takes lines
    std::string m_inputLine; // standard input read so far

    bool m_inputSkipping = false;           // the line read so far was refused: skip to its end
    std::size_t m_dropped = 0;              // the brick's frames dropped and not yet reported
    BrickTime m_droppedSince = BRICK_NEVER; // when the first of them was
};
