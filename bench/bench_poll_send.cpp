// Software cost of one gamepad event: the poll step reading a changed button
// and sending its frame, until the 9 bytes can be read at the tower (a pty
// master here). The infrared wire itself needs 41.25 ms per frame at 2400
// baud; the goal for the software part is p99 <= 100 us.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "support/FakeGamepads.h"

namespace {

class CountingTarget : public CNotifyTarget {
public:
    void Notify(const NotifyEvent&) override { ++m_count; }
    long m_count = 0;
};

// One make or break per iteration: poll step + Send + the frame readable.
void BM_PollSendFrame(benchmark::State& state)
{
    zumi_test::Pty tower;
    CRCXComm link;
    if (!link.Open(tower.SlavePath())) {
        state.SkipWithError("cannot open the link on a pty");
        return;
    }
    CountingTarget target;
    // A manager without pads owns the record (its poll thread polls nothing).
    CPadInput manager(&target, &link, std::make_unique<CFakeGamepadSystem>());
    CFakeGamepad pad;
    CDevInfo record;
    record.m_nType = DEVTYPE_PAD;
    record.m_pOwner = &manager;
    record.m_pDevice2 = &pad;
    StoreShared(record.m_padMsg[4], 5);
    StoreShared(record.m_padMsg[28], 6);

    std::vector<double> micros;
    micros.reserve(200000);
    bool pressed = false;
    for (auto _ : state) {
        pressed = !pressed;
        pad.SetButton(0, pressed);
        const auto t0 = std::chrono::steady_clock::now();
        PollDevice(&record, &link);
        const bool ok = tower.Read(9, std::chrono::seconds(1)).size() == 9;
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("the frame did not arrive");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    const zumi_bench::Distribution d = zumi_bench::Summarize(micros);
    state.counters["p50_us"] = d.p50;
    state.counters["p99_us"] = d.p99;
    state.counters["max_us"] = d.max;
    state.counters["events"] = static_cast<double>(target.m_count);
    std::printf("poll+send+frame readable: %zu frames, p50 %.1f us, p99 %.1f us (goal p99 <= 100 us)\n",
                micros.size(), d.p50, d.p99);
    link.Close();
}
BENCHMARK(BM_PollSendFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50000);

// A poll that finds nothing changed: what every pad costs every 10 ms.
void BM_PollNoChange(benchmark::State& state)
{
    CountingTarget target;
    CRCXComm link;
    CPadInput manager(&target, &link, std::make_unique<CFakeGamepadSystem>());
    CFakeGamepad pad;
    CDevInfo record;
    record.m_pOwner = &manager;
    record.m_pDevice2 = &pad;
    pad.SetAxes(-1000, 500);
    pad.SetButton(3, true);
    PollDevice(&record, &link);
    for (auto _ : state)
        PollDevice(&record, &link);
}
BENCHMARK(BM_PollNoChange)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
