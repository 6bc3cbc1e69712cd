// The window under an event storm: 16 SDL virtual joysticks, every button
// of every pad flipped every 10 ms (100 Hz) by a bench thread, logging on,
// for 10 s, with the real main window (offscreen) and its link on a pty.
//
// - GUI stall: a 1 ms precise QTimer on the GUI thread; its lateness (the
//   gap between two firings minus 1 ms) shows how long the GUI thread was
//   kept from its event loop.
// - Poll pass: the gamepad manager's pass cannot be timed from outside, so
//   the bench runs the same loop itself: sleep 10 ms, then BeginPass and
//   PollDevice on each of the 16 records, with the pass timed around them.
//   The records belong to a real CPadInput (the window's own, made through its
//   pad seam with no pads of its own), so every notification goes to the
//   window's view exactly as from the manager's thread. The SDL pads are set
//   up through CSdlGamepadSystem, as the manager does.
// - The same passes are then timed with notifications that cost nothing
//   (a counting target), which separates our poll and send costs from the
//   wait for the GUI thread.
//
//   bench_storm [--quick] [--seconds=S]
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "BenchSupport.h"
#include "BenchUi.h"
#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/SdlGamepads.h"
#include "support/FakeGamepads.h"

using namespace zumi_bench;
using namespace std::chrono_literals;

namespace {

constexpr int PADS = 16;
constexpr int SDL_BUTTONS = 24;

class CountingTarget : public CNotifyTarget {
public:
    void Notify(const NotifyEvent&) override { m_count.fetch_add(1); }
    std::atomic<long> m_count{0};
};

struct StormPads {
    CSdlGamepadSystem system;
    std::unique_ptr<IGamepadDevice> devices[PADS];
    CDevInfo records[PADS];
    int count = 0;

    bool SetUp(CPadInput* owner)
    {
        if (!system.Init())
            return false;
        system.EnumDevices([this, owner](int index, const char* name) {
            if (count >= PADS)
                return false;
            std::unique_ptr<IGamepadDevice> device = system.SetUp(index);
            if (!device)
                return true;
            CDevInfo& r = records[count];
            r.m_pOwner = owner;
            r.m_pDevice2 = device.get();
            r.m_strName = name ? name : "";
            r.m_nInstance = count + 1;
            r.m_nType = DEVTYPE_PAD;
            for (int c = 0; c < PAD_CONTROLS; ++c) {
                StoreShared(r.m_padMsg[c], static_cast<std::uint8_t>(1 + c));
                StoreShared(r.m_padMsg[c + PAD_BREAK_OFFSET], static_cast<std::uint8_t>(101 + c));
            }
            devices[count++] = std::move(device);
            return true;
        });
        return count == PADS;
    }
    ~StormPads()
    {
        for (int i = 0; i < count; ++i) {
            records[i].m_pDevice2 = nullptr;
            devices[i]->Unacquire();
            devices[i].reset();
        }
        system.Shutdown();
    }
};

// Flips every button of every pad every 10 ms until stopped.
void Toggler(VirtualPads& pads, std::atomic<bool>& stop, std::atomic<long>& flips)
{
    bool on = false;
    Clock::time_point next = Clock::now();
    while (!stop.load()) {
        on = !on;
        for (int p = 0; p < pads.Count(); ++p)
            for (int b = 0; b < SDL_BUTTONS; ++b)
                pads.SetButton(p, b, on);
        flips.fetch_add(1);
        next += 10ms;
        std::this_thread::sleep_until(next);
    }
}

// The manager's loop: sleep 10 ms, one pass (the update, then the records), timed.
void PollLoop(StormPads& storm, CRCXComm* link, std::atomic<bool>& stop, std::vector<double>& passMs)
{
    while (!stop.load()) {
        std::this_thread::sleep_for(10ms);
        const Clock::time_point t0 = Clock::now();
        storm.system.BeginPass(); // the one SDL update of the pass, as in the manager
        for (int i = 0; i < storm.count; ++i)
            PollDevice(&storm.records[i], link);
        passMs.push_back(Ms(t0, Clock::now()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    PrivateHome();
    const bool quick = QuickRun(argc, argv);
    const int seconds = static_cast<int>(ArgNumber(argc, argv, "seconds", quick ? 3 : 10));
    std::printf("storm bench: %d cores, load average %.2f at start\n", Cores(), LoadAverage());

    VirtualPads pads;
    if (!pads.Started()) {
        std::printf("SDL joystick subsystem unavailable\n");
        return 1;
    }
    for (int i = 1; i <= PADS; ++i)
        pads.Attach("Storm Pad " + std::to_string(i));
    PtyTower tower(0);
    // The window's own gamepad manager sees no pads: the storm's pads are
    // polled here, for the window's view and through the window's link.
    CRCXComm* link = nullptr;
    std::unique_ptr<CMainFrame> frame = StartWindow(tower.SlavePath(), 1, 10s, [&link](CServices& services) {
        services.makeGamepads = [] { return std::make_unique<CFakeGamepadSystem>(); };
        services.openLink = [&link](CRCXComm& l, std::string port) {
            link = &l;
            return l.Open(std::move(port));
        };
    });
    if (!frame || !frame->PadInput() || !frame->Link() || !frame->Link()->IsOpen() || link != frame->Link()) {
        std::printf("the window did not start with its link open\n");
        return 1;
    }
    CTolvixView* view = frame->GetActiveView();
    auto stormOwner = std::make_unique<CPadInput>(view, link, std::make_unique<CFakeGamepadSystem>());
    auto storm = std::make_unique<StormPads>();
    if (!storm->SetUp(stormOwner.get())) {
        std::printf("only %d of %d pads could be set up\n", storm->count, PADS);
        return 1;
    }
    for (int i = 0; i < storm->count; ++i)
        view->Notify(DeviceAdded{&storm->records[i]});
    LoggingOn(*frame);
    QApplication::processEvents();
    std::printf("window up: %d device lines, logging %s\n", zumi_test::DeviceList(*view)->count(),
                CTolvixViewPeer::IsLogging(*view) ? "on" : "off");

    // 0. The same timer with no storm: how late it runs on this machine anyway.
    std::vector<double> quietLateMs;
    {
        QEventLoop idle;
        QTimer t;
        t.setTimerType(Qt::PreciseTimer);
        Clock::time_point prev = Clock::now();
        QObject::connect(&t, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            quietLateMs.push_back(Ms(prev, now) - 1.0);
            prev = now;
        });
        t.start(1);
        QTimer::singleShot(std::max(2, seconds / 3) * 1000, &idle, &QEventLoop::quit);
        idle.exec();
    }

    // 1. The storm against the window.
    std::atomic<bool> stopToggle{false}, stopPoll{false}, pollDone{false};
    std::atomic<long> flips{0};
    std::vector<double> passMs, lateMs;
    passMs.reserve(10000);
    lateMs.reserve(100000);
    std::thread toggler(Toggler, std::ref(pads), std::ref(stopToggle), std::ref(flips));
    std::thread poller([&] {
        PollLoop(*storm, link, stopPoll, passMs);
        pollDone = true;
    });
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    Clock::time_point last = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        lateMs.push_back(Ms(last, now) - 1.0);
        last = now;
    });
    tick.start(1);
    const double cpu0 = ProcessCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    const double wall = Ms(t0, Clock::now()) / 1000.0;
    const double cpu = ProcessCpuSeconds() - cpu0;
    stopToggle = true;
    stopPoll = true;
    // The poll thread may be waiting for this thread in Notify: keep serving it.
    while (!pollDone.load())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    poller.join();
    toggler.join();
    const std::uint64_t frames = tower.Bytes() / 9;
    const Distribution late = Summarize(lateMs);
    const Distribution pass = Summarize(passMs);
    std::printf(
        "storm %.1f s: %ld flips of %d buttons on %d pads; %llu frames at the tower (%.0f/s); CPU %.0f %% "
        "of a core; load average %.2f\n",
        wall, flips.load(), SDL_BUTTONS, PADS, static_cast<unsigned long long>(frames),
        static_cast<double>(frames) / wall, cpu / wall * 100.0, LoadAverage());
    std::printf("  GUI 1 ms timer lateness: %s\n", Format(late, "ms").c_str());
    std::printf("  poll pass over 16 pads, notifying the window: %s (%.1f passes/s)\n",
                Format(pass, "ms").c_str(), static_cast<double>(pass.n) / wall);
    std::printf("  the same timer with no storm:  %s\n", Format(Summarize(quietLateMs), "ms").c_str());

    // What one logged event costs the GUI thread: a pad event notified on the
    // GUI thread is handled and logged at once.
    // The log is emptied when it is full: those calls are counted apart.
    std::vector<double> handlerUs, clearingUs;
    for (int i = 0; i < 2000; ++i) {
        const int before = zumi_test::MessageLog(*view)->count();
        const Clock::time_point h0 = Clock::now();
        view->Notify(PadEvent{&storm->records[i % PADS], i % (2 * PAD_CONTROLS)});
        const double us = Ms(h0, Clock::now()) * 1000.0;
        (zumi_test::MessageLog(*view)->count() < before ? clearingUs : handlerUs).push_back(us);
    }
    std::printf("  one logged pad event notified on the GUI thread: %s; when it empties the full log: %s\n",
                Format(Summarize(handlerUs), "us", 1).c_str(),
                Format(Summarize(clearingUs), "us", 1).c_str());

    // 2. The same passes with notifications that cost nothing.
    CountingTarget counting;
    CPadInput quietOwner(&counting, link, std::make_unique<CFakeGamepadSystem>());
    for (int i = 0; i < storm->count; ++i)
        storm->records[i].m_pOwner = &quietOwner;
    std::vector<double> quietMs;
    std::atomic<bool> stopQuiet{false};
    stopToggle = false;
    std::thread toggler2(Toggler, std::ref(pads), std::ref(stopToggle), std::ref(flips));
    std::thread poller2([&] { PollLoop(*storm, link, stopQuiet, quietMs); });
    std::this_thread::sleep_for(std::chrono::seconds(std::max(2, seconds / 2)));
    stopQuiet = true;
    stopToggle = true;
    poller2.join();
    toggler2.join();
    const Distribution quiet = Summarize(quietMs);
    std::printf("  the same passes, notifications to a counting target: %s (%ld events)\n",
                Format(quiet, "ms").c_str(), counting.m_count.load());

    // Idle passes: 16 pads, nothing changes.
    std::vector<double> idleMs;
    std::atomic<bool> stopIdle{false};
    std::thread poller3([&] { PollLoop(*storm, link, stopIdle, idleMs); });
    std::this_thread::sleep_for(1s);
    stopIdle = true;
    poller3.join();
    std::printf("  a pass over 16 pads with nothing changed: %s\n",
                Format(Summarize(idleMs), "ms", 3).c_str());

    char value[200];
    std::snprintf(value, sizeof value, "max %.1f ms (p99 %.2f ms)", late.max, late.p99);
    ResultLine("GUI stall under the storm (1 ms timer lateness)", value, "no stall > 16 ms",
               late.max <= 16.0);
    std::snprintf(value, sizeof value,
                  "p50 %.2f / p99 %.2f / max %.2f ms (without the GUI wait: p50 %.2f / max %.2f)", pass.p50,
                  pass.p99, pass.max, quiet.p50, quiet.max);
    ResultLine("Poll pass time under the storm (16 pads)", value, "p50 <= 2 ms, p99 <= 5 ms",
               pass.p50 <= 2.0 && pass.p99 <= 5.0);

    // The window goes first: its list holds the records until then.
    stormOwner.reset();
    frame->close();
    frame.reset();
    storm.reset();
    return 0;
}
