/*
 * Starts child processes either with posix_spawn of a program or with fork of this process,
 * connecting standard input and output to pipes or /dev/null as the options ask. Each object then
 * keeps one child's pid, our ends of its pipes, a read buffer and its exit status. Fill pulls
 * output in chunks into m_buffer; ReadLine cuts lines from that buffer, and ReadAll takes
 * everything in it. Running, Wait and the destructor reap the child; once it is reaped, m_pid
 * becomes -1 and m_status holds the result that later Wait calls return. OnPath searches PATH,
 * treating an empty entry as the current folder.
 */
#include "support/ChildProcess.h"

#include "platform/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace zumi_test {

namespace {

using Clock = std::chrono::steady_clock;

// Our environment with `extra` laid over it, as execve wants it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    // An inherited entry is dropped when any extra entry names the same variable; the extras are
    // then appended in their given order.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' uses the whole entry as its name.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Matching on name plus '=' keeps 'PATHX=1' from replacing PATH.
        for (const std::string& x : extra)
            replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers point into `strings`, which must outlive them and not be resized; the trailing null
// ends the array as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
{
    if (argv.empty())
        return;
    // -1 marks an end that was never opened, so the cleanup below closes only what exists.
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps our pipe ends out of the child; the dup2 in the spawn actions gives the
    // child its own copy on descriptor 0 or 1 without that flag.
    if (options.out == ChildOutput::Capture && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    int inFds[2] = {-1, -1};
    // On failure the output pipe made just above is closed before giving up.
    if (options.in == ChildInput::Pipe && ::pipe2(inFds, O_CLOEXEC) != 0) {
        for (int fd : pipeFds)
            if (fd >= 0)
                ::close(fd);
        return;
    }
    // The file actions run in the child before exec, in the order they are added.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.in == ChildInput::Pipe)
        posix_spawn_file_actions_adddup2(&actions, inFds[0], STDIN_FILENO);
    else if (options.in == ChildInput::Null)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.out == ChildOutput::Capture)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else if (options.out == ChildOutput::Discard)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.err == ChildOutput::Discard)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    else if (options.err == ChildOutput::File)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals listed here start in the child with their default handling instead of this process's
    // disposition.
    if (!options.defaultSignals.empty()) {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : options.defaultSignals)
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }

    // A copy is made because Pointers needs writable strings.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergedEnvironment(options.env);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    // A name without '/' is searched in PATH by posix_spawnp; a name with '/' is used as given.
    const bool search = argv[0].find('/') == std::string::npos;
    const int rc = search ? ::posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data())
                          : ::posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the child's ends are closed whether the spawn worked or not; otherwise the
    // output pipe would never report end of file.
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (inFds[0] >= 0)
        ::close(inFds[0]);
    // On failure m_pid stays -1 and m_status stays NOT_STARTED, so Started() is false.
    if (rc != 0) {
        if (pipeFds[0] >= 0)
            ::close(pipeFds[0]);
        if (inFds[1] >= 0)
            ::close(inFds[1]);
        return;
    }
    m_pid = pid;
    m_out = pipeFds[0];
    m_in = inFds[1];
}

// Unlike the constructor, this honours only options.out; the child keeps our standard input and
// error.
ChildProcess ChildProcess::Fork(const std::function<int()>& body, const ChildOptions& options)
{
    ChildProcess child;
    int pipeFds[2] = {-1, -1};
    if (options.out == ChildOutput::Capture && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return child;
    const pid_t pid = ::fork();
    // In the child, the body's result becomes the exit status through _exit, which skips the
    // atexit handlers and static destructors copied from the parent.
    if (pid == 0) {
        if (options.out == ChildOutput::Capture)
            ::dup2(pipeFds[1], STDOUT_FILENO);
        if (options.out == ChildOutput::Discard) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
        }
        ::_exit(body());
    }
    // Closing our write end lets Fill see end of file once the child exits.
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (pid < 0) {
        if (pipeFds[0] >= 0)
            ::close(pipeFds[0]);
        return child;
    }
    child.m_pid = pid;
    child.m_out = pipeFds[0];
    return child;
}

// The source is left with pid -1 and NOT_STARTED, so its destructor kills and closes nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_out(std::exchange(other.m_out, -1)),
      m_in(std::exchange(other.m_in, -1)), m_status(std::exchange(other.m_status, NOT_STARTED)),
      m_buffer(std::move(other.m_buffer))
{
}

ChildProcess::~ChildProcess()
{
    // A child not yet reaped is killed and then reaped, so no process outlives the object.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
    CloseInput();
}

bool ChildProcess::WriteInput(const std::string& text)
{
    // A child that has ended makes the write fail with EPIPE instead of
    // ending the test program.
    static const bool ignoringPipeSignal = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignoringPipeSignal;
    std::size_t done = 0;
    // Partial writes continue from where they stopped, and EINTR retries the write; with no input
    // pipe, the result is false even for empty text.
    while (m_in >= 0 && done < text.size()) {
        const ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return m_in >= 0;
}

void ChildProcess::CloseInput()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

// The deadline is shared across calls: with a 5000 ms timeout and 3000 ms already spent, poll
// waits at most 2000 ms.
bool ChildProcess::Fill(Clock::time_point deadline)
{
    if (m_out < 0)
        return false;
    // Less than a whole millisecond left truncates to 0 and counts as no time left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return false;
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = ::read(m_out, chunk, sizeof chunk);
    // A read of 0 means every write end is closed, so the output has ended.
    if (n <= 0)
        return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before reading more; a final piece without '\n' is never
        // returned here but stays for ReadAll.
        const std::size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        if (!Fill(deadline))
            return {};
    }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Fill(deadline)) {
    }
    // Returns everything buffered, including bytes that ReadLine left.
    return std::exchange(m_buffer, std::string());
}

void ChildProcess::Signal(int sig)
{
    if (m_pid > 0)
        ::kill(m_pid, sig);
}

// Reaps a child that has ended; a waitpid error also counts as ended, with status -1.
bool ChildProcess::Running()
{
    if (m_pid <= 0)
        return false;
    int waitStatus = 0;
    const pid_t done = ::waitpid(m_pid, &waitStatus, WNOHANG);
    if (done == 0)
        return true;
    m_status = done == m_pid ? ExitStatusOf(waitStatus) : -1;
    m_pid = -1;
    return false;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    // If the child is already reaped, the stored status is repeated; if it never started, -1 is
    // returned.
    if (m_pid <= 0)
        return m_status == NOT_STARTED ? -1 : m_status;
    const Clock::time_point deadline = Clock::now() + timeout;
    int waitStatus = 0;
    auto pause = std::chrono::microseconds(100); // grows to 5 ms: quick ends are seen quickly
    for (;;) {
        // WNOHANG polling instead of a blocking waitpid lets the timeout be kept.
        const pid_t done = ::waitpid(m_pid, &waitStatus, WNOHANG);
        if (done == m_pid) {
            m_status = ExitStatusOf(waitStatus);
            break;
        }
        if (done < 0) {
            m_status = -1;
            break;
        }
        // On timeout the child is killed and reaped, so m_pid can be cleared.
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_status = -1;
            break;
        }
        std::this_thread::sleep_for(pause);
        // The pause goes 100, 200, 400, 800, 1600, 3200 µs, then stays at 5000.
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    m_pid = -1;
    return m_status;
}

int ChildProcess::Stop(int sig, std::chrono::milliseconds timeout)
{
    Signal(sig);
    return Wait(timeout);
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // An empty name or an unset PATH finds nothing.
    if (program.empty() || path == nullptr)
        return false;
    const std::string folders = path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH entry, as in 'a::b' or a leading ':', means the current folder.
        if (folder.empty())
            folder = ".";
        // Only an executable file counts as found.
        if (::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace zumi_test
