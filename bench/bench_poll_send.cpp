// Software cost of one gamepad event: the poll step reading a changed button
// and sending its frame, until the 9 bytes can be read at the tower (a pty
// master here). The infrared wire itself needs 41.25 ms per frame at 2400
// baud; the goal for the software part is p99 <= 100 us.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/FakeGamepads.h"

namespace {

class CountingTarget : public CNotifyTarget {
public:
    void Notify(unsigned, std::uintptr_t, std::intptr_t) override { ++m_count; }
    long m_count = 0;
};

class PtyTower {
public:
    PtyTower()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
            ptsname_r(m_master, name, sizeof name) != 0)
            throw std::runtime_error("cannot create a pseudo-terminal");
        m_slave = name;
    }
    ~PtyTower() { ::close(m_master); }
    PtyTower(const PtyTower&) = delete;
    PtyTower& operator=(const PtyTower&) = delete;

    const std::string& Slave() const { return m_slave; }

    // Waits until `count` bytes have been read; false on a stall.
    bool Take(std::size_t count)
    {
        std::uint8_t buf[64];
        while (count > 0) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
            const ssize_t n = ::read(m_master, buf, std::min(sizeof buf, count));
            if (n <= 0)
                return false;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_master = -1;
    std::string m_slave;
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[i];
}

// One make or break per iteration: poll step + Send + the frame readable.
void BM_PollSendFrame(benchmark::State& state)
{
    PtyTower tower;
    CRCXComm link;
    if (!link.Open(tower.Slave())) {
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
        const bool ok = tower.Take(9);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("the frame did not arrive");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    state.counters["p50_us"] = Percentile(micros, 0.50);
    state.counters["p99_us"] = Percentile(micros, 0.99);
    state.counters["max_us"] = micros.empty() ? 0 : *std::max_element(micros.begin(), micros.end());
    state.counters["events"] = static_cast<double>(target.m_count);
    std::printf("poll+send+frame readable: %zu frames, p50 %.1f us, p99 %.1f us (goal p99 <= 100 us)\n",
                micros.size(), Percentile(micros, 0.50), Percentile(micros, 0.99));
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
