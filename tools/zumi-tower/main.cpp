// zumi-tower: a virtual infrared tower with a virtual RCX brick behind it. It
// offers a pseudo-terminal in place of the serial or USB tower, prints what
// reaches the brick and what the brick would show, and answers as a brick.
#include "Brick.h"
#include "CommandLine.h"
#include "TowerLoop.h"
#include "TowerPty.h"
#include "ZumiInfo.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int)
{
    g_stop = 1;
}

// Blocks the stop signals (SIGINT, SIGTERM, SIGHUP) and sets their handler;
// returns the mask that lets them through, for ppoll. So a signal arrives
// only while the program waits, and none is missed. SIGPIPE is ignored.
sigset_t CatchStopSignals()
{
    sigset_t stopSignals;
    sigset_t waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return waitMask;
}

// The first line: where the terminal is.
std::string ListeningLine(const TowerCommand& command, const std::string& slavePath)
{
    if (command.options.json) {
        CJsonLine line("listening");
        line.String("path", slavePath);
        if (!command.link.empty())
            line.String("link", command.link);
        return line.Text();
    }
    return "listening on " + slavePath + (command.link.empty() ? "" : " (link " + command.link + ")");
}

} // namespace

int main(int argc, char** argv)
{
    const TowerCommand command = ParseTowerCommand(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
    case TowerCommand::Action::Help:
        PrintTowerUsage(stdout);
        return 0;
    case TowerCommand::Action::Version:
        std::printf("zumi-tower %s\n", ZUMI_VERSION_TEXT);
        return 0;
    case TowerCommand::Action::Error:
        std::fprintf(stderr, "zumi-tower: %s\n", command.error.c_str());
        PrintTowerUsage(stderr);
        return 2;
    case TowerCommand::Action::Run:
        break;
    }
    CBrick brick(command.faults);
    if (!command.program.empty()) {
        CRCXProgramFile file;
        std::string error;
        if (!CRCXProgramFile::Load(command.program, file, error) || !brick.Load(file, 0, error)) {
            if (error.rfind(command.program, 0) != 0)
                error = command.program + ": " + error;
            std::fprintf(stderr, "zumi-tower: %s\n", error.c_str());
            return 1;
        }
    }
    const sigset_t waitMask = CatchStopSignals();
    TowerPty pty;
    if (!pty.Open())
        return 1;
    if (!command.link.empty() && !MakeLink(command.link, pty.slavePath, command.force))
        return 1;
    CTowerLoop loop(pty.master, STDIN_FILENO, command.options, !command.usb, brick);
    loop.Print(ListeningLine(command, pty.slavePath));
    if (!command.program.empty()) {
        std::vector<ReportLine> out;
        brick.Run(0, loop.Now(), out);
        loop.Print(out);
    }
    const int rc = loop.Run(waitMask, g_stop);
    if (!command.link.empty())
        RemoveLink(command.link, pty.slavePath);
    return rc;
}
