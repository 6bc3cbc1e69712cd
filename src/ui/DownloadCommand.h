#pragma once

#include <cstdio>

#include "link/RCXDownload.h"

struct CommandLine;

// `zumi --download FILE [--slot N] [--run]` and `zumi --firmware FILE`: one
// download without the window, for scripts. The port is --port, else the
// stored setting ("COM1" when none is stored). While the download runs, a
// terminal gets a progress line, redrawn in place; SIGINT, SIGTERM and
// SIGHUP cancel it. At the end the log line goes to standard output, and a
// failure's text to standard error. The exit status is 0 only when the
// brick took the whole download, every block checked; 1 otherwise.

// Where the command reads and writes; the program's are the defaults.
struct DownloadCommandIo {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool terminal = false;         // progress lines on `err`
    CRCXDownload::PortOpener open; // empty: OpenTowerPort on the port
    RCXTiming timing;              // the real one unless a test says otherwise
    bool watchSignals = true;      // cancel on SIGINT, SIGTERM, SIGHUP
};

// The program: standard output and error, progress when standard error is a terminal.
int RunDownloadCommand(const CommandLine& commandLine);
int RunDownloadCommand(const CommandLine& commandLine, const DownloadCommandIo& io);
