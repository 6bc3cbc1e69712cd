// Burst cost: 100 events queued at once (100 keys pressed in the keyboard
// state in one go, each mapped to its own message), from the first event to
// the last byte leaving a paced tower, minus the wire time of 100 frames
// (100 x 41.25 ms at 2400 baud, 11 bits a byte).
//
// What "paced" means here: the link writes each frame whole, and a pty (like
// a serial driver's transmit buffer, 4 KB on a UART, ~20 KB on a pty) takes
// the 900 bytes at once, so the sender never waits for the wire. The wire is
// therefore modelled at the reader: every read of the drained master puts
// its bytes on a 2400-baud wire that starts when they arrive or when the
// wire is free, whichever is later (the same rule as zumi-tower --pace). What
// the burst costs beyond the wire time is then the wait for the poll pass
// plus any moment the wire would stand idle because the sender was late.
// A second part runs the real virtual tower (zumi-tower --pace --json) and
// reports its view of the wire: from the first byte on the wire to the last.
//
//   bench_burst [--quick] [--rounds=N]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/KeyboardInput.h"
#include "link/RCXComm.h"
#include "link/RCXFrame.h"
#include "platform/KeyboardState.h"
#include "support/ChildProcess.h"
#include "support/InputPeers.h"

using namespace zumi_bench;
using namespace std::chrono_literals;

namespace {

constexpr int BURST = 100;
constexpr double BYTE_MS = 11.0 / 2400.0 * 1000.0;
constexpr double WIRE_MS = BURST * 9 * BYTE_MS; // 4125 ms

class NullTarget : public CNotifyTarget {
public:
    void Notify(const NotifyEvent&) override {}
};

// Maps keys 1..100 to messages 1..100; their breaks send nothing.
void MapKeys(CKeyboardInput& keyboard)
{
    CDevInfo* record = CKeyboardInputPeer::Record(keyboard);
    for (int k = 1; k <= KEY_CODES - 1; ++k) {
        StoreShared(record->m_keyMsg[k], static_cast<std::uint8_t>(k <= BURST ? k : 0));
        StoreShared(record->m_keyMsg[KEY_BREAK_OFFSET + k], 0);
    }
}

bool InOrder(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < BURST * RCX_FRAME_SIZE)
        return false;
    std::uint8_t frame[RCX_FRAME_SIZE];
    for (int m = 1; m <= BURST; ++m) {
        EncodeFrame(static_cast<std::uint8_t>(m), frame);
        if (!std::equal(frame, frame + RCX_FRAME_SIZE, bytes.begin() + (m - 1) * RCX_FRAME_SIZE))
            return false;
    }
    return true;
}

double JsonNumber(const std::string& line, const char* key)
{
    const std::string k = std::string("\"") + key + "\":";
    const std::size_t at = line.find(k);
    return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + k.size(), nullptr);
}

std::string JsonString(const std::string& line, const char* key)
{
    const std::string k = std::string("\"") + key + "\":\"";
    const std::size_t at = line.find(k);
    if (at == std::string::npos)
        return "";
    const std::size_t end = line.find('"', at + k.size());
    return line.substr(at + k.size(), end - at - k.size());
}

// Presses the 100 keys at once, after a random wait, and returns t0.
Clock::time_point Burst(CKeyboardState& keys, std::mt19937& rng)
{
    std::uniform_real_distribution<double> phase(0.0, 20.0);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(phase(rng)));
    std::vector<int> codes;
    for (int k = 1; k <= BURST; ++k)
        codes.push_back(k);
    const Clock::time_point t0 = Clock::now();
    // In one go: the keyboard thread wakes at the first change, and a pass
    // must see the whole burst.
    keys.Press(codes);
    return t0;
}

void ReleaseAndSettle(CKeyboardState& keys)
{
    keys.ReleaseAll();
    std::this_thread::sleep_for(50ms); // the break pass (sends nothing)
}

} // namespace

int main(int argc, char** argv)
{
    PrivateHome();
    const bool quick = QuickRun(argc, argv);
    const int rounds = static_cast<int>(ArgNumber(argc, argv, "rounds", quick ? 5 : 50));
    std::printf("burst bench: %d cores, load average %.2f at start\n", Cores(), LoadAverage());

    CKeyboardState& keys = SystemKeyboard();
    keys.ReleaseAll();
    NullTarget target;
    CRCXComm link;
    std::mt19937 rng(777);
    std::vector<double> costMs, firstMs, gapMs, lastArrivalMs;
    bool orderOk = true;
    {
        PtyTower tower(BURST * RCX_FRAME_SIZE);
        if (!link.Open(tower.SlavePath())) {
            std::printf("cannot open the link on %s\n", tower.SlavePath().c_str());
            return 1;
        }
        CKeyboardInput keyboard(&target, &link);
        MapKeys(keyboard);
        for (int r = 0; r < rounds; ++r) {
            tower.Reset();
            tower.RecordReads(true);
            const Clock::time_point t0 = Burst(keys, rng);
            if (!tower.WaitFrames(BURST, 3000ms)) {
                std::printf("round %d: only %llu bytes arrived\n", r,
                            static_cast<unsigned long long>(tower.Bytes()));
                return 1;
            }
            const auto reads = tower.Reads();
            orderOk = orderOk && InOrder(tower.FirstBytes());
            // The wire: each read's bytes start when they arrive or when the wire is free.
            double freeAt = Ms(t0, reads.front().first);
            const double firstArrival = freeAt;
            for (const auto& [t, n] : reads) {
                const double at = Ms(t0, t);
                freeAt = std::max(freeAt, at) + static_cast<double>(n) * BYTE_MS;
            }
            costMs.push_back(freeAt - WIRE_MS);
            firstMs.push_back(firstArrival);
            gapMs.push_back(freeAt - firstArrival - WIRE_MS);
            lastArrivalMs.push_back(Ms(t0, reads.back().first));
            tower.RecordReads(false);
            ReleaseAndSettle(keys);
        }
        link.Close();
    }
    const Distribution cost = Summarize(costMs);
    std::printf("burst of %d: first event -> last byte off the paced wire, minus %.2f ms: %s\n", BURST,
                WIRE_MS, Format(cost, "ms").c_str());
    std::printf("  of which: first event -> first byte at the tower %s\n",
                Format(Summarize(firstMs), "ms").c_str());
    std::printf("            wire idle after the first byte         %s\n",
                Format(Summarize(gapMs), "ms").c_str());
    std::printf("  all %d frames had reached the pty after           %s\n", BURST,
                Format(Summarize(lastArrivalMs), "ms").c_str());
    std::printf("  frames in ascending order, each its own message: %s; load average %.2f\n",
                orderOk ? "yes" : "NO", LoadAverage());
    const double pct = cost.max / WIRE_MS * 100.0;
    char value[200];
    std::snprintf(value, sizeof value, "p50 %.1f / p99 %.1f / max %.1f ms over 4125 ms (max %.2f %%)",
                  cost.p50, cost.p99, cost.max, pct);
    ResultLine("Burst cost (100 events)", value, "<= 2 % (82.5 ms)", cost.max <= 0.02 * WIRE_MS && orderOk);

    // The same burst through the real virtual tower.
    const std::string program = BuiltProgram("zumi-tower");
    if (program.empty()) {
        std::printf("zumi-tower is not built next to this bench: its cross-check is skipped\n");
        return 0;
    }
    // The virtual tower as a child process, its JSON lines read from a pipe.
    zumi_test::ChildProcess tower({program, "--pace", "--json"});
    if (!tower.Started()) {
        std::printf("cannot start %s\n", program.c_str());
        return 0;
    }
    const std::string hello = tower.ReadLine(3000ms);
    const std::string path = JsonString(hello, "path");
    if (path.empty() || !link.Open(path)) {
        std::printf("zumi-tower did not offer a terminal (%s)\n", hello.c_str());
        return 0;
    }
    {
        CKeyboardInput keyboard(&target, &link);
        MapKeys(keyboard);
        Burst(keys, rng);
        double firstWire = -1, lastWire = -1, lastBehind = 0;
        int messages = 0;
        while (messages < BURST) {
            const std::string line = tower.ReadLine(3000ms);
            if (line.empty())
                break;
            if (line.find("\"type\":\"message\"") == std::string::npos)
                continue;
            ++messages;
            const double wire = JsonNumber(line, "wire_t");
            if (firstWire < 0)
                firstWire = wire;
            lastWire = wire;
            lastBehind = JsonNumber(line, "behind_ms");
        }
        ReleaseAndSettle(keys);
        // wire_t is when a frame's last byte is through; the first frame began 9 bytes earlier.
        const double span = (lastWire - firstWire) * 1000.0 + 9 * BYTE_MS;
        std::printf("zumi-tower --pace: %d messages; first byte on the wire to last byte through %.2f ms "
                    "(wire time %.2f ms, idle %.2f ms); the last frame waited %.1f ms for the wire\n",
                    messages, span, WIRE_MS, span - WIRE_MS, lastBehind);
    }
    link.Close();
    keys.ReleaseAll();
    tower.Stop(SIGTERM);
    return 0;
}
