/*
 * Turns SIGINT, SIGTERM and SIGHUP into bytes on a non-blocking pipe. The handler writes the
 * signal's number, and TakeTerminationSignal reads back one byte per call. g_readFd is set only
 * after every handler is in place, so it also marks a finished install that later calls return at
 * once.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

int g_readFd = -1;
volatile sig_atomic_t g_writeFd = -1;

extern "C" void OnTerminationSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a request to end the run: nothing is lost.
    (void)!::write(g_writeFd, &byte, 1);
    errno = saved;
}

} // namespace

int InstallTerminationSignals()
{
    if (g_readFd >= 0)
        return g_readFd;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return -1;
    // Set before any handler is installed, so a signal that arrives while the rest are being set
    // up already finds the pipe.
    g_writeFd = fds[1];

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction old[sizeof SIGNALS / sizeof SIGNALS[0]]{};
    for (std::size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i) {
        bool ok = ::sigaction(SIGNALS[i], nullptr, &old[i]) == 0;
        // Ignored by whoever started us (nohup, a background job of a
        // script): that choice stands.
        if (ok && old[i].sa_handler == SIG_IGN)
            continue;
        ok = ok && ::sigaction(SIGNALS[i], &action, nullptr) == 0;
        if (!ok) {
            const int err = errno;
            // On a failure, the signals changed so far get back the dispositions saved for them,
            // and the pipe is closed, which leaves the process as it was before the call.
            while (i-- > 0)
                ::sigaction(SIGNALS[i], &old[i], nullptr);
            ::close(fds[0]);
            ::close(fds[1]);
            g_writeFd = -1;
            errno = err;
            return -1;
        }
    }
    g_readFd = fds[0];
    return g_readFd;
}

int TakeTerminationSignal()
{
    if (g_readFd < 0)
        return 0;
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(g_readFd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : 0;
}
