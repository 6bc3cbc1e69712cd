/*
 * Runs a helper program through posix_spawn with its stdin on /dev/null and stdout and stderr both
 * sent to one pipe, then reads that pipe in short poll slices until end of output, the deadline or
 * the cancel flag. A second phase reaps the child: a child that has exited gives its status, and
 * one still running past the deadline or after cancel is killed and reaped. FindProgram does the
 * shell's PATH lookup separately and is not used by RunProgram, which leaves lookup to
 * posix_spawnp.
 */
#include "platform/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

// The child gets this process's environment as it stands at spawn time.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the cancel flag.
constexpr auto CANCEL_CHECK = std::chrono::milliseconds(50);

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load();
}

// Milliseconds to wait now: up to the deadline, at most one cancel check.
int SliceUntil(Clock::time_point deadline)
{
    // Rounding up keeps a deadline 0.3 ms away at 1 ms, so poll does not return at once and the
    // loop does not spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return 0;
    // With 120 ms left this gives 50, so the cancel flag is looked at again within 50 ms.
    return static_cast<int>(std::min(left, std::chrono::milliseconds(CANCEL_CHECK)).count());
}

bool Executable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

} // namespace

int ExitStatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

std::string FindProgram(const std::string& name)
{
    if (name.empty())
        return std::string();
    if (name.find('/') != std::string::npos)
        return Executable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    // The <= lets a trailing ':' produce one last empty entry: "/usr/bin:" tries /usr/bin, then
    // the working folder.
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        // An empty entry is the working folder, as for the shell.
        const std::string dir = end > at ? dirs.substr(at, end - at) : std::string(".");
        const std::string candidate = dir + "/" + name;
        if (Executable(candidate))
            return candidate;
        at = end + 1;
    }
    return std::string();
}

ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::atomic<bool>* cancel)
{
    ProgramRun run;
    if (argv.empty()) {
        run.error = EINVAL;
        return run;
    }
    int pipeFds[2] = {-1, -1};
    // Both ends are close-on-exec so the child keeps neither; the dup2 onto stdout and stderr
    // gives it fresh descriptors without that flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.error = errno;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // posix_spawn takes non-const char*, so the arguments are copied into strings this call owns.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    // A process group of its own: a Ctrl+C at the terminal is ours to act
    // on (through the cancel flag), not the child's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const bool search = argv[0].find('/') == std::string::npos;
    const int rc = search ? ::posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), environ)
                          : ::posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        run.error = rc;
        return run;
    }

    const auto deadline = Clock::now() + timeout;
    bool open = true;
    // Read until the output ends, the deadline passes or the flag comes true.
    while (open && Clock::now() < deadline && !Cancelled(cancel)) {
        pollfd p{pipeFds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, SliceUntil(deadline));
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n > 0) {
            // Past the limit room is 0 and nothing is appended, but reading goes on so the child
            // never blocks on a full pipe.
            const std::size_t room = PROGRAM_OUTPUT_LIMIT - run.output.size();
            run.output.append(buf, std::min(room, static_cast<std::size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
            open = false;
        }
    }
    ::close(pipeFds[0]);
    // The output has ended (or time is up); the child may still be running.
    for (;;) {
        int waitStatus = 0;
        // WNOHANG checks without blocking, so a child that keeps running after closing its output
        // can still be killed at the deadline or on cancel.
        const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) {
            run.outcome = ProgramRun::Outcome::Exited;
            run.status = ExitStatusOf(waitStatus);
            return run;
        }
        if (done < 0 && errno != EINTR) {
            run.error = errno;
            return run; // not ours to reap any more
        }
        const bool cancelled = Cancelled(cancel);
        if (cancelled || Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // After SIGKILL the blocking wait reaps the child, so no zombie is left; EINTR only
            // retries.
            while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
            }
            run.outcome = cancelled ? ProgramRun::Outcome::Cancelled : ProgramRun::Outcome::TimedOut;
            return run;
        }
        // Checks every 5 ms between the non-blocking waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
