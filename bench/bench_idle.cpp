// Idle cost and memory of the whole program: the real main window
// (offscreen) with its link on a pty, N SDL virtual joysticks (4 unless
// --pads says otherwise; 0 is the keyboard alone) seen by the gamepad
// manager, the keyboard thread and logging on; no input.
// Prints the resident memory once the window is up with its devices listed,
// then the CPU time of the process (getrusage: every thread, user + system)
// over an idle stretch, as a whole and per second, and per thread.
// Before the window, threads that only sleep 10 ms and 20 ms in a loop give
// the cost of a periodic wake-up on this machine (the floor of a poll).
//
//   bench_idle [--quick] [--seconds=S] [--pads=N]
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "BenchSupport.h"
#include "BenchUi.h"

using namespace zumi_bench;

namespace {

double ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Floor {
    double ms10 = 0; // % of a core taken by a thread sleeping 10 ms in a loop
    double ms20 = 0; // the same for 20 ms
};

// The floor under a 10 ms and a 20 ms poll on this machine: two threads that
// do nothing but sleep 10 ms and 20 ms in a loop.
Floor SleepOnlyFloor(int seconds)
{
    std::atomic<bool> stop{false};
    double ms10 = 0, ms20 = 0;
    auto sleeper = [&stop](int period, double& cpu) {
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(period));
        cpu = ThreadCpuMs();
    };
    const Clock::time_point t0 = Clock::now();
    std::thread a(sleeper, 10, std::ref(ms10));
    std::thread b(sleeper, 20, std::ref(ms20));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    a.join();
    b.join();
    const double wall = Ms(t0, Clock::now());
    std::printf("floor: a thread sleeping 10 ms in a loop takes %.3f %% of a core (%.1f us a wake-up), one "
                "sleeping 20 ms %.3f %% (%.1f us)\n",
                ms10 / wall * 100.0, ms10 * 1000.0 / (wall / 10.0), ms20 / wall * 100.0,
                ms20 * 1000.0 / (wall / 20.0));
    return Floor{ms10 / wall * 100.0, ms20 / wall * 100.0};
}

} // namespace

int main(int argc, char** argv)
{
    PrivateHome();
    const bool quick = QuickRun(argc, argv);
    const int seconds = static_cast<int>(ArgNumber(argc, argv, "seconds", quick ? 5 : 30));
    const int padCount = static_cast<int>(ArgNumber(argc, argv, "pads", 4));
    std::printf("idle bench: %d pads; %d cores, load average %.2f at start\n", padCount, Cores(),
                LoadAverage());

    const Floor floor = SleepOnlyFloor(quick ? 3 : 10);

    VirtualPads pads;
    if (!pads.Started()) {
        std::printf("SDL joystick subsystem unavailable\n");
        return 1;
    }
    for (int i = 1; i <= padCount; ++i)
        pads.Attach("Idle Pad " + std::to_string(i));
    PtyTower tower;
    const double rssBefore = RssMb();
    std::unique_ptr<CMainFrame> frame = StartWindow(tower.SlavePath(), padCount + 1);
    if (!frame) {
        std::printf("the window did not list %d pads and the keyboard\n", padCount);
        return 1;
    }
    LoggingOn(*frame);
    QApplication::processEvents();
    const double rss = RssMb();
    std::printf("resident memory with the window up, %d pads and the keyboard: %.1f MB (%.1f MB before the "
                "window; peak %.1f MB)\n",
                padCount, rss, rssBefore, PeakRssMb());
    ResultLine("Memory (RSS after start, " + std::to_string(padCount) + " pads)",
               std::to_string(static_cast<int>(rss + 0.5)) + " MB", "<= 60 MB", rss <= 60.0);

    // Idle: the event loop runs, nothing is pressed.
    std::vector<double> perSecond;
    double lastCpu = ProcessCpuSeconds();
    Clock::time_point lastWall = Clock::now();
    const double cpu0 = lastCpu;
    const std::vector<ThreadCpu> threads0 = ThreadTimes();
    const Clock::time_point wall0 = lastWall;
    // A local loop: QApplication::quit() would close the window as well.
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double cpu = ProcessCpuSeconds();
        const Clock::time_point now = Clock::now();
        perSecond.push_back((cpu - lastCpu) / (Ms(lastWall, now) / 1000.0) * 100.0);
        lastCpu = cpu;
        lastWall = now;
        if (static_cast<int>(perSecond.size()) >= seconds)
            loop.quit();
    });
    sampler.start(1000);
    loop.exec();
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = Ms(wall0, Clock::now()) / 1000.0;
    const double pct = cpu / wall * 100.0;
    std::printf(
        "idle %.1f s: CPU %.3f s = %.3f %% of one core; per second %s; frames sent %llu; load average "
        "%.2f\n",
        wall, cpu, pct, Format(Summarize(perSecond), "%", 3).c_str(),
        static_cast<unsigned long long>(tower.Bytes() / 9), LoadAverage());
    PrintThreadDelta(threads0, ThreadTimes(), wall);
    // With pads, one 10 ms poll is expected; without, nothing periodic.
    char value[200], goal[120];
    double limit = 0.05;
    if (padCount > 0) {
        limit = floor.ms10 + 0.1;
        std::snprintf(goal, sizeof goal, "<= %.3f %% (one 10 ms sleeper %.3f %% + 0.1 %%)", limit,
                      floor.ms10);
    } else {
        std::snprintf(goal, sizeof goal, "<= 0.05 %%");
    }
    std::snprintf(value, sizeof value,
                  "%.3f %% of one core over %.0f s (1-s p99 %.3f %%; sleepers: 10 ms %.3f %%, 20 ms %.3f %%)",
                  pct, wall, Summarize(perSecond).p99, floor.ms10, floor.ms20);
    ResultLine(padCount > 0 ? "Idle CPU (" + std::to_string(padCount) + " pads + keyboard, logging on)"
                            : std::string("Idle CPU (keyboard only, logging on)"),
               value, goal, pct <= limit);
    frame->close();
    frame.reset();
    return 0;
}
