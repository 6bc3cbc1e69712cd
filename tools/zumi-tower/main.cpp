// zumi-tower: a virtual infrared tower. It offers a pseudo-terminal in place
// of the serial or USB tower and prints what would reach the brick.
#include "TowerPrinter.h"
#include "ZumiInfo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int)
{
    g_stop = 1;
}

void Usage(FILE* to)
{
    std::fprintf(to, "Usage: zumi-tower [--link PATH] [--pace] [--json]\n"
                     "A virtual RCX infrared tower: opens a pseudo-terminal, prints its path and\n"
                     "one line for every frame that arrives.\n"
                     "\n"
                     "  --link PATH  also make a symbolic link PATH to the terminal (removed on exit)\n"
                     "  --pace       follow the 2400-baud wire (41.25 ms a frame) and print how far\n"
                     "               behind the sender runs\n"
                     "  --json       print one JSON object per line\n"
                     "  --help       show this help and exit\n"
                     "  --version    show the version and exit\n"
                     "\n"
                     "Point the program at it with: zumi --port PATH\n");
}

bool Raw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B2400);
    ::cfsetospeed(&t, B2400);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// Makes `link` a symbolic link to `target`. An old link there (left by a
// tower that was killed) is replaced; anything else is left alone.
bool MakeLink(const std::string& link, const std::string& target)
{
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "zumi-tower: %s exists and is not a symbolic link; not replacing it\n",
                         link.c_str());
            return false;
        }
        const std::string tmp = link + ".zumi-tower." + std::to_string(::getpid());
        if (::symlink(target.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "zumi-tower: cannot replace %s: %s\n", link.c_str(), std::strerror(errno));
            ::unlink(tmp.c_str());
            return false;
        }
        return true;
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "zumi-tower: cannot make %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Removes the link, but only while it still leads to our terminal.
void RemoveLink(const std::string& link, const std::string& target)
{
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return;
    buf[n] = '\0';
    if (target == buf)
        ::unlink(link.c_str());
}

// One line to stdout, flushed at once: scripts read it through a pipe.
bool Print(const std::string& line)
{
    return std::fputs(line.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF &&
           std::fflush(stdout) == 0;
}

// The command line: what to do, and the options of a run.
struct Command {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    int exitCode = 0; // for Action::Exit
    TowerOptions options;
    std::string link;
};

Command ParseCommandLine(int argc, char** argv)
{
    Command command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            command.action = Command::Action::Exit;
            return command;
        } else if (arg == "--version") {
            std::printf("zumi-tower %s\n", ZUMI_VERSION_TEXT);
            command.action = Command::Action::Exit;
            return command;
        } else if (arg == "--pace") {
            command.options.pace = true;
        } else if (arg == "--json") {
            command.options.json = true;
        } else if (arg == "--link" && i + 1 < argc && argv[i + 1][0] != '\0') {
            command.link = argv[++i];
        } else if (arg.rfind("--link=", 0) == 0 && arg.size() > 7) {
            command.link = arg.substr(7);
        } else {
            std::fprintf(stderr, "zumi-tower: unknown or incomplete option '%s'\n", arg.c_str());
            Usage(stderr);
            command.action = Command::Action::Exit;
            command.exitCode = 2;
            return command;
        }
    }
    return command;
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

// The pseudo-terminal that stands in for the tower.
struct TowerPty {
    int master = -1;
    int slave = -1;
    std::string slavePath;

    ~TowerPty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

// Opens the pseudo-terminal, both sides raw; false (with a line on stderr)
// when it cannot.
bool OpenPty(TowerPty& pty)
{
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0 ||
        ::ptsname_r(pty.master, name, sizeof name) != 0) {
        std::fprintf(stderr, "zumi-tower: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    pty.slavePath = name;
    // Holding the slave open keeps the terminal alive while the program
    // closes and reopens it. Both sides raw: without that the line would turn
    // a 0x0A byte into 0D 0A for a program that opens it with no set-up, as
    // the USB tower is opened.
    pty.slave = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0 || !Raw(pty.slave) || !Raw(pty.master)) {
        std::fprintf(stderr, "zumi-tower: cannot set up %s: %s\n", pty.slavePath.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// The first line: where the terminal is.
void PrintListening(const Command& command, const std::string& slavePath)
{
    if (command.options.json) {
        CJsonLine line("listening");
        line.String("path", slavePath);
        if (!command.link.empty())
            line.String("link", command.link);
        Print(line.Text());
    } else {
        Print("listening on " + slavePath + (command.link.empty() ? "" : " (link " + command.link + ")"));
    }
}

// Reads the master until a stop signal, a failed read or a failed write to
// stdout, printing the report lines; returns the exit status.
int ReadLoop(int master, const sigset_t& waitMask, const TowerOptions& options)
{
    CTowerPrinter printer(options);
    const auto start = std::chrono::steady_clock::now();
    auto now = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int rc = 0;
    bool output = true;
    auto printAll = [&output](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            output = output && Print(line);
    };
    // Bytes outside frames are reported once the line has been quiet this long.
    const timespec quiet{0, 200 * 1000 * 1000};
    while (!g_stop && output) {
        pollfd p{master, POLLIN, 0};
        const int n = ::ppoll(&p, 1, &quiet, &waitMask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "zumi-tower: poll: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
        if (n == 0) {
            printAll(printer.Flush(now(), false));
            continue;
        }
        std::uint8_t buf[4096];
        const ssize_t got = ::read(master, buf, sizeof buf);
        if (got > 0) {
            printAll(printer.Feed(buf, static_cast<std::size_t>(got), now()));
        } else if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            std::fprintf(stderr, "zumi-tower: read: %s\n", got < 0 ? std::strerror(errno) : "end of file");
            rc = 1;
            break;
        }
    }
    if (output)
        printAll(printer.Flush(now(), true));
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    const Command command = ParseCommandLine(argc, argv);
    if (command.action == Command::Action::Exit)
        return command.exitCode;
    const sigset_t waitMask = CatchStopSignals();
    TowerPty pty;
    if (!OpenPty(pty))
        return 1;
    if (!command.link.empty() && !MakeLink(command.link, pty.slavePath))
        return 1;
    PrintListening(command, pty.slavePath);
    const int rc = ReadLoop(pty.master, waitMask, command.options);
    if (!command.link.empty())
        RemoveLink(command.link, pty.slavePath);
    return rc;
}
