/*
 * Provides the helpers the benchmark programs share: command-line options, a pty-backed tower,
 * latency measurement and summaries, and process and thread statistics read from /proc. The
 * PtyTower constructor starts a reader thread (Run) that polls the master and a wake pipe. Every
 * field it records is guarded by m_lock, and m_changed wakes callers blocked in WaitFrames.
 * MeasureChanges alternates a toggle and, for each change, waits for the next frame and reads its
 * FrameTime; Summarize and Format then reduce the latencies. PrivateHome points HOME at a
 * temporary folder that an atexit handler deletes.
 */
#include "BenchSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>

#include "link/RCXFrame.h"

namespace zumi_bench {

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool QuickRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            return true;
    const char* env = std::getenv("ZUMI_BENCH_QUICK");
    // Only the exact value "1" enables quick mode.
    return env && std::strcmp(env, "1") == 0;
}

long ArgNumber(int argc, char** argv, const char* name, long fallback)
{
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return std::strtol(argv[i] + prefix.size(), nullptr, 10);
    return fallback;
}

PtyTower::PtyTower(std::size_t keepBytes) : m_keep(keepBytes)
{
    // Raw on the master side too, so that no byte is translated.
    termios t{};
    if (::tcgetattr(m_pty.MasterFd(), &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_pty.MasterFd(), TCSANOW, &t);
    }
    // The tower keeps its own slave descriptor so the terminal stays up between senders. O_NOCTTY
    // keeps the slave from becoming this process's controlling terminal.
    m_slaveFd = ::open(m_pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveFd < 0 || ::tcgetattr(m_slaveFd, &t) != 0)
        throw std::runtime_error("cannot open the pseudo-terminal's slave");
    ::cfmakeraw(&t);
    ::tcsetattr(m_slaveFd, TCSANOW, &t);
    // The wake pipe is the only way to interrupt Run's poll, which has no timeout.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe");
    // Reserving about a million stamps keeps push_back from reallocating while the lock is held.
    m_frameTimes.reserve(1 << 20);
    // The thread starts last, once every descriptor it polls is open.
    m_thread = std::thread([this] { Run(); });
}

PtyTower::~PtyTower()
{
    const char stop = 'x';
    (void)!::write(m_wake[1], &stop, 1);
    // The join must come before the descriptors are closed, or Run could poll closed ones.
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::close(m_slaveFd);
}

void PtyTower::Run()
{
    std::uint8_t buf[4096];
    for (;;) {
        pollfd p[2] = {{m_pty.MasterFd(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // The wake byte is checked before data, so a stop request wins even when bytes are
        // pending.
        if (n < 0 || (p[1].revents & POLLIN))
            return;
        if (p[0].revents & POLLIN) {
            const ssize_t got = ::read(m_pty.MasterFd(), buf, sizeof buf);
            // The stamp is taken before locking, so waiting for the lock does not inflate the
            // latency.
            const Clock::time_point now = Clock::now();
            if (got <= 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                const std::uint64_t before = m_bytes;
                m_bytes += static_cast<std::uint64_t>(got);
                // Frames count in 9-byte steps from the last Reset. For example, before=5 and
                // got=13 give m_bytes=18, so frames 0 and 1 both get this read's time.
                for (std::uint64_t f = before / 9; f < m_bytes / 9; ++f)
                    m_frameTimes.push_back(now);
                for (ssize_t i = 0; i < got && m_first.size() < m_keep; ++i)
                    m_first.push_back(buf[i]);
                if (m_record)
                    m_reads.emplace_back(now, static_cast<std::size_t>(got));
            }
            // Notifying after the lock is released lets woken waiters take the lock at once.
            m_changed.notify_all();
        } else if (p[0].revents & (POLLHUP | POLLERR)) {
            // No slave open at the moment: wait a little instead of spinning.
            pollfd w{m_wake[0], POLLIN, 0};
            // Waiting 2 ms on the wake pipe alone still lets the destructor stop the thread while
            // the slave is hung up.
            if (::poll(&w, 1, 2) > 0)
                return;
        }
    }
}

std::uint64_t PtyTower::Bytes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bytes;
}

bool PtyTower::WaitFrames(std::uint64_t frames, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate handles spurious wake-ups, so false means fewer than `frames` frames were
    // complete when the limit ran out.
    return m_changed.wait_for(guard, limit, [&] { return m_frameTimes.size() >= frames; });
}

Clock::time_point PtyTower::FrameTime(std::uint64_t n) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // at() throws std::out_of_range for a frame that is not yet complete.
    return m_frameTimes.at(n);
}

std::vector<std::uint8_t> PtyTower::FirstBytes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_first;
}

void PtyTower::RecordReads(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_record = on;
}

std::vector<std::pair<Clock::time_point, std::size_t>> PtyTower::Reads() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reads;
}

void PtyTower::Reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bytes = 0;
    // Reset leaves m_record unchanged, so recording continues across it.
    m_frameTimes.clear();
    m_first.clear();
    m_reads.clear();
}

bool SameFrame(const std::vector<std::uint8_t>& got, std::uint8_t message)
{
    std::uint8_t want[RCX_FRAME_SIZE];
    EncodeFrame(message, want);
    // The size check comes first so std::equal never reads past `got`; any bytes after the first
    // frame are ignored.
    return got.size() >= RCX_FRAME_SIZE && std::equal(want, want + RCX_FRAME_SIZE, got.begin());
}

bool MeasureChanges(PtyTower& tower, int presses, double periodMs, const std::function<void(bool)>& toggle,
                    std::vector<double>& makeMs, std::vector<double>& breakMs)
{
    // A fixed seed makes the sequence of waits repeat from run to run.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> phase(1.0, 1.0 + periodMs);
    tower.Reset();
    std::uint64_t frames = 0;
    // There are 2 × presses changes: even indexes press and odd indexes release, so each list gets
    // `presses` samples.
    for (int i = 0; i < 2 * presses; ++i) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(phase(rng)));
        const bool press = (i % 2) == 0;
        const Clock::time_point t0 = Clock::now();
        toggle(press);
        // Each change must yield exactly one new frame, because `frames` counts up by one per
        // change.
        if (!tower.WaitFrames(frames + 1, std::chrono::milliseconds(2000))) {
            std::printf("  no frame arrived for change %d\n", i);
            return false;
        }
        (press ? makeMs : breakMs).push_back(Ms(t0, tower.FrameTime(frames)));
        ++frames;
    }
    return true;
}

Distribution Summarize(std::vector<double> values)
{
    Distribution d;
    d.n = values.size();
    // An empty input returns all zeros with n 0.
    if (values.empty())
        return d;
    std::sort(values.begin(), values.end());
    auto at = [&](double p) {
        // This takes the nearest rank. With 1000 values, p99 gives 0.99×999+0.5 = 989.51, so index
        // 989, and p50 gives index 500.
        const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
        return values[std::min(i, values.size() - 1)];
    };
    d.p50 = at(0.50);
    d.p99 = at(0.99);
    d.max = values.back();
    d.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    return d;
}

std::string Format(const Distribution& d, const char* unit, int decimals)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "p50 %.*f  p99 %.*f  max %.*f %s (n %zu)", decimals, d.p50, decimals,
                  d.p99, decimals, d.max, unit, d.n);
    return buf;
}

double ProcessCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed separately, and the microseconds are then converted to
    // seconds.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

namespace {

double StatusField(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0)
            return std::strtod(line.c_str() + len, nullptr) / 1024.0; // kB -> MB
    return 0;
}

} // namespace

double RssMb()
{
    return StatusField("VmRSS:");
}

double PeakRssMb()
{
    return StatusField("VmHWM:");
}

std::vector<ThreadCpu> ThreadTimes()
{
    std::vector<ThreadCpu> out;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return out;
    while (dirent* e = ::readdir(dir)) {
        // This skips "." and "..", leaving only numeric thread ids.
        if (e->d_name[0] == '.')
            continue;
        ThreadCpu t;
        t.tid = std::atoi(e->d_name);
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream sched(base + "/schedstat");
        double ns = 0;
        // The first number in schedstat is run time in ns; it stays 0 if the file cannot be read.
        sched >> ns;
        t.cpuMs = ns / 1e6;
        std::ifstream comm(base + "/comm");
        std::getline(comm, t.name);
        std::ifstream status(base + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0)
                t.wakeups = std::strtol(line.c_str() + 24, nullptr, 10);
        out.push_back(t);
    }
    ::closedir(dir);
    return out;
}

void PrintThreadDelta(const std::vector<ThreadCpu>& before, const std::vector<ThreadCpu>& after,
                      double seconds)
{
    std::vector<ThreadCpu> delta;
    for (const ThreadCpu& a : after) {
        ThreadCpu d = a;
        // A thread missing from `before` keeps its full totals, and a thread that exists only in
        // `before` is left out.
        for (const ThreadCpu& b : before)
            if (b.tid == a.tid) {
                d.cpuMs -= b.cpuMs;
                d.wakeups -= b.wakeups;
            }
        delta.push_back(d);
    }
    std::sort(delta.begin(), delta.end(),
              [](const ThreadCpu& x, const ThreadCpu& y) { return x.cpuMs > y.cpuMs; });
    for (const ThreadCpu& d : delta)
        std::printf("    thread %-6d %-16s %8.1f ms CPU (%.3f %% of a core), %6.1f wake-ups/s\n", d.tid,
                    d.name.c_str(), d.cpuMs, d.cpuMs / 10.0 / seconds,
                    static_cast<double>(d.wakeups) / seconds);
}

double LoadAverage()
{
    double load[3] = {0, 0, 0};
    // Returns -1 when the load average is unavailable.
    if (::getloadavg(load, 3) < 1)
        return -1;
    return load[0];
}

int Cores()
{
    return static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
}

namespace {

std::string g_home; // removed when the program ends normally

// FTW_DEPTH visits children before their folder, so remove() finds each folder already empty.
// FTW_PHYS removes symlinks themselves instead of following them.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

void RemoveHome()
{
    if (!g_home.empty())
        ::nftw(g_home.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

std::string PrivateHome()
{
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char templ[] = "/tmp/zumi-bench.XXXXXX";
    const char* dir = ::mkdtemp(templ);
    if (!dir)
        throw std::runtime_error("cannot create a temporary folder");
    // The handler is registered only on the first call. A later call replaces g_home, so only the
    // latest folder is removed.
    if (g_home.empty())
        std::atexit(RemoveHome);
    g_home = dir;
    ::setenv("HOME", dir, 1);
    const std::string config = std::string(dir) + "/.config";
    ::mkdir(config.c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    return dir;
}

void ResultLine(const std::string& figure, const std::string& value, const std::string& goal, bool met)
{
    std::printf("| %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), goal.c_str(),
                met ? "met" : "MISSED");
    // Flushing makes each result line appear at once when stdout is a pipe.
    std::fflush(stdout);
}

std::string BuiltProgram(const std::string& name)
{
    char self[4096];
    // readlink does not terminate the string, so one byte is kept free for the '\0'.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = '\0';
    std::string dir(self);
    // Dropping two path components turns, for example, /b/bench/bench_burst into /b.
    dir = dir.substr(0, dir.rfind('/')); // .../bench
    dir = dir.substr(0, dir.rfind('/')); // the build folder
    const std::string path = dir + "/bin/" + name;
    // Returns "" unless the file exists and is executable.
    return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

} // namespace zumi_bench
