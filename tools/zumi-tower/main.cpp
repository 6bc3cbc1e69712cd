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

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
            out += esc;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    TowerOptions options;
    std::string link;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("zumi-tower %s\n", ZUMI_VERSION_TEXT);
            return 0;
        } else if (arg == "--pace") {
            options.pace = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--link" && i + 1 < argc && argv[i + 1][0] != '\0') {
            link = argv[++i];
        } else if (arg.rfind("--link=", 0) == 0 && arg.size() > 7) {
            link = arg.substr(7);
        } else {
            std::fprintf(stderr, "zumi-tower: unknown or incomplete option '%s'\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }

    // Signals are blocked except while waiting in ppoll, so none is missed.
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

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        std::fprintf(stderr, "zumi-tower: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string slavePath = name;
    // Holding the slave open keeps the terminal alive while the program
    // closes and reopens it. Both sides raw: without that the line would turn
    // a 0x0A byte into 0D 0A for a program that opens it with no set-up, as
    // the USB tower is opened.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || !Raw(slave) || !Raw(master)) {
        std::fprintf(stderr, "zumi-tower: cannot set up %s: %s\n", slavePath.c_str(), std::strerror(errno));
        return 1;
    }
    if (!link.empty() && !MakeLink(link, slavePath))
        return 1;

    if (options.json) {
        std::string line = "{\"type\":\"listening\",\"path\":" + JsonString(slavePath);
        if (!link.empty())
            line += ",\"link\":" + JsonString(link);
        Print(line + "}");
    } else {
        Print("listening on " + slavePath + (link.empty() ? "" : " (link " + link + ")"));
    }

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
    if (!link.empty())
        RemoveLink(link, slavePath);
    ::close(slave);
    ::close(master);
    return rc;
}
