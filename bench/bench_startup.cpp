// Start-up time and memory: from process start to the main window shown
// with its devices listed (4 SDL virtual joysticks and the keyboard), on the
// offscreen platform; median of 10 runs.
//
// Each run is a fresh process: this program starts itself with --child,
// which attaches the 4 virtual pads (their cost is measured and taken off)
// and then runs the program's own entry point, RunZumi, with
// `--port <pty> -platform offscreen`: exactly what the zumi binary's main()
// does. A function registered with Q_COREAPP_STARTUP_FUNCTION watches the
// event loop every millisecond for the main window being visible, through
// its start-up, with 5 device lines, then writes "ready" with its resident
// memory to the parent and ends the process. (The zumi binary itself has no
// switch that says "up and listed", so it cannot be timed from outside.)
// For scale, the real binary's `zumi --version` (loading it and its
// libraries, no window) is timed too.
//
//   bench_startup [--quick] [--runs=N]
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BenchUi.h"
#include "support/ChildProcess.h"
#include "ui/Tolvix.h"

using namespace zumi_bench;
using namespace std::chrono_literals;

namespace {

bool g_child = false;
double g_attachMs = 0;

void WatchForWindow()
{
    if (!g_child)
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* frame = qobject_cast<CMainFrame*>(w);
            if (frame && StartedWithDevices(*frame, 5)) {
                char line[128];
                const int n = std::snprintf(line, sizeof line, "ready %.3f %.2f\n", g_attachMs, RssMb());
                (void)!::write(1, line, static_cast<std::size_t>(n));
                ::_exit(0);
            }
        }
    });
    timer->start(1);
}
Q_COREAPP_STARTUP_FUNCTION(WatchForWindow)

int Child(const char* port)
{
    g_child = true;
    const Clock::time_point t0 = Clock::now();
    static VirtualPads pads; // kept until _exit
    for (int i = 1; i <= 4; ++i)
        pads.Attach("Start Pad " + std::to_string(i));
    g_attachMs = Ms(t0, Clock::now());
    char name[] = "zumi", portOpt[] = "--port", platform[] = "-platform", offscreen[] = "offscreen";
    std::string portArg = port;
    char* args[] = {name, portOpt, portArg.data(), platform, offscreen, nullptr};
    return RunZumi(5, args);
}

// Starts `argv` with `env` added, returns the ms until its first stdout line
// (or until it ends, when `waitForLine` is false) and the line itself.
double Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool waitForLine,
             std::string& line)
{
    const Clock::time_point t0 = Clock::now();
    zumi_test::ChildProcess child(argv,
                                  {zumi_test::ChildOutput::Capture, zumi_test::ChildOutput::Discard, env});
    if (!child.Started())
        return -1;
    if (waitForLine) {
        line = child.ReadLine(20000ms);
        return line.empty() ? -1 : Ms(t0, Clock::now()); // the child is killed on the way out
    }
    line = child.ReadAll(20000ms);
    return child.Wait(20000ms) == 0 ? Ms(t0, Clock::now()) : -1;
}

std::string SelfPath()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = '\0';
    return self;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2]);

    const std::string home = PrivateHome();
    const std::string runtime = home + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"};
    const bool quick = QuickRun(argc, argv);
    const int runs = static_cast<int>(ArgNumber(argc, argv, "runs", quick ? 3 : 10));
    std::printf("start-up bench: %d cores, load average %.2f at start\n", Cores(), LoadAverage());

    PtyTower tower;
    std::string self = SelfPath();
    const std::vector<std::string> childArgs = {self, "--child", tower.SlavePath()};
    std::vector<double> startMs, attachMs, rssMb;
    for (int i = 0; i < runs; ++i) {
        std::string line;
        const double ms = Spawn(childArgs, env, true, line);
        double attach = 0, rss = 0;
        if (ms < 0 || std::sscanf(line.c_str(), "ready %lf %lf", &attach, &rss) != 2) {
            std::printf("run %d: the window did not come up (%s)\n", i, line.c_str());
            return 1;
        }
        startMs.push_back(ms - attach);
        attachMs.push_back(attach);
        rssMb.push_back(rss);
    }
    const Distribution start = Summarize(startMs);
    const Distribution rss = Summarize(rssMb);
    std::printf("process start -> window shown with 4 pads and the keyboard listed: %s\n",
                Format(start, "ms", 1).c_str());
    std::printf("  (attaching the 4 virtual pads, taken off: %s)\n",
                Format(Summarize(attachMs), "ms", 1).c_str());
    std::printf("  resident memory at that moment: %s\n", Format(rss, "MB", 1).c_str());

    // The real binary, for scale: exec and libraries, no window.
    std::string zumi = self.substr(0, self.rfind('/'));
    zumi = zumi.substr(0, zumi.rfind('/')) + "/bin/zumi";
    if (::access(zumi.c_str(), X_OK) == 0) {
        std::vector<double> v;
        for (int i = 0; i < runs; ++i) {
            std::string out;
            const double ms = Spawn({zumi, "--version"}, env, false, out);
            if (ms >= 0)
                v.push_back(ms);
        }
        std::printf("  for scale, the zumi binary's --version: %s\n", Format(Summarize(v), "ms", 1).c_str());
    }
    std::printf("  load average %.2f\n", LoadAverage());

    char value[200];
    std::snprintf(value, sizeof value, "median %.0f ms (p99 %.0f, max %.0f; n %zu)", start.p50, start.p99,
                  start.max, start.n);
    ResultLine("Start-up to window with devices listed", value, "<= 0.4 s", start.p50 <= 400.0);
    std::snprintf(value, sizeof value, "median %.1f MB (max %.1f MB)", rss.p50, rss.max);
    ResultLine("Memory at start-up (RSS, 4 pads)", value, "<= 60 MB", rss.max <= 60.0);
    return 0;
}
