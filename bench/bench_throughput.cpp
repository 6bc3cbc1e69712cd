// Sending throughput against NQC, the Debian RCX tool chain's downloader:
// `nqc -S<pty> -msg 5` run in a loop against one pty, and our link sending
// the same message to another pty as fast as it accepts them. A reader
// thread drains each master. Both sides are measured in the same run and
// their first frames are compared byte for byte.
//
//   bench_throughput [--quick] [--nqc-runs=N] [--seconds=S]

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "link/RCXComm.h"
#include "link/RCXFrame.h"
#include "support/ChildProcess.h"

using namespace zumi_bench;
using namespace std::chrono_literals;

namespace {

// The message number that both nqc and our link send; EncodeFrame of it gives the bytes both
// captured frames are checked against.
constexpr std::uint8_t MESSAGE = 5;

// Formats at most `count` bytes as two-digit hex separated by single spaces; `b` holds one leading
// space, two digits and the terminator.
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < bytes.size() && i < count; ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
        out += b;
    }
    return out;
}

// Runs nqc once; its exit status, or -1 when it cannot be started.
int RunNqc(const std::string& port)
{
    // Both output streams are discarded and no environment entries are added; the wait for an exit
    // status lasts at most 60 s.
    zumi_test::ChildProcess nqc({"nqc", "-S" + port, "-msg", std::to_string(MESSAGE)},
                                {zumi_test::ChildOutput::Discard, zumi_test::ChildOutput::Discard, {}});
    return nqc.Wait(std::chrono::seconds(60));
}

} // namespace

int main(int argc, char** argv)
{
    PrivateHome();
    const bool quick = QuickRun(argc, argv);
    const int nqcRuns = static_cast<int>(ArgNumber(argc, argv, "nqc-runs", quick ? 4 : 20));
    const double seconds = static_cast<double>(ArgNumber(argc, argv, "seconds", quick ? 1 : 3));
    std::printf("throughput bench: %d cores, load average %.2f at start\n", Cores(), LoadAverage());

    // NQC: one process per message, as a script would drive it.
    PtyTower nqcTower;
    std::vector<double> nqcMs;
    int nqcFailures = 0;
    const Clock::time_point n0 = Clock::now();
    for (int i = 0; i < nqcRuns; ++i) {
        const Clock::time_point t = Clock::now();
        const int rc = RunNqc(nqcTower.SlavePath());
        // A result of -1 means nqc could not be started: every run is counted as failed and the
        // loop stops, so nqcMs stays empty and the peer is skipped.
        if (rc == -1) {
            std::printf(
                "nqc cannot be started (install it: scripts/install-deps nqc); the peer is skipped\n");
            nqcFailures = nqcRuns;
            break;
        }
        // A nonzero exit is still a timed run; it is only counted among the failures.
        nqcFailures += rc != 0;
        nqcMs.push_back(Ms(t, Clock::now()));
    }
    const bool haveNqc = !nqcMs.empty();
    double nqcRate = 0;
    std::vector<std::uint8_t> nqcFrame;
    if (haveNqc) {
        // The rate is taken over the whole loop plus this wait for the frames to reach the tower,
        // not from the mean time per run.
        nqcTower.WaitFrames(nqcMs.size(), 1000ms);
        const double elapsed = Ms(n0, Clock::now()) / 1000.0;
        nqcRate = static_cast<double>(nqcMs.size()) / elapsed;
        nqcFrame = nqcTower.FirstBytes();
        std::printf("nqc:  %zu messages in %.2f s = %.2f messages/s; per message %s; %d failed; %llu bytes "
                    "at the tower\n",
                    nqcMs.size(), elapsed, nqcRate, Format(Summarize(nqcMs), "ms", 1).c_str(), nqcFailures,
                    static_cast<unsigned long long>(nqcTower.Bytes()));
    }

    // Our link: CRCXComm::Send in a loop for `seconds`.
    PtyTower ourTower;
    CRCXComm link;
    if (!link.Open(ourTower.SlavePath())) {
        std::printf("cannot open the link on %s\n", ourTower.SlavePath().c_str());
        return 1;
    }
    std::vector<double> sendUs;
    // Reserved up front so that the vector's growth does not land inside the timed loop.
    sendUs.reserve(4000000);
    const Clock::time_point z0 = Clock::now();
    const Clock::time_point until =
        z0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Each Send is timed from the end of the previous one, so the per-Send times add up to the
    // whole loop with no gap between clock reads.
    Clock::time_point t = z0;
    while (t < until) {
        link.Send(MESSAGE);
        const Clock::time_point after = Clock::now();
        sendUs.push_back(std::chrono::duration<double, std::micro>(after - t).count());
        t = after;
    }
    const std::uint64_t sent = sendUs.size();
    const bool allArrived = ourTower.WaitFrames(sent, 5000ms);
    // The rate ends at the tower's arrival time of the last frame that came in: with 9-byte
    // frames, Bytes() / 9 counts whole frames, capped at `sent`, minus one for the index; 1000
    // sent and 8991 bytes gives frame 998.
    const Clock::time_point zLast =
        ourTower.FrameTime(std::min<std::uint64_t>(sent, ourTower.Bytes() / 9) - 1);
    const double zElapsed = Ms(z0, zLast) / 1000.0;
    const double ourRate = static_cast<double>(sent) / zElapsed;
    const std::vector<std::uint8_t> ourFrame = ourTower.FirstBytes();
    link.Close();
    std::printf("zumi: %llu messages in %.3f s = %.0f messages/s; per Send %s; %s\n",
                static_cast<unsigned long long>(sent), zElapsed, ourRate,
                Format(Summarize(sendUs), "us", 1).c_str(),
                allArrived ? "every frame arrived" : "FRAMES MISSING at the tower");

    std::uint8_t expected[RCX_FRAME_SIZE];
    EncodeFrame(MESSAGE, expected);
    const std::vector<std::uint8_t> want(expected, expected + RCX_FRAME_SIZE);
    const std::string ourHex = Hex(ourFrame, RCX_FRAME_SIZE);
    std::printf("frame of message %d: zumi %s", MESSAGE, ourHex.c_str());
    bool same = false;
    if (haveNqc) {
        // The frames count as the same only when the nqc capture holds a whole frame and both
        // captures match the encoded frame byte for byte.
        same = nqcFrame.size() >= RCX_FRAME_SIZE && std::equal(want.begin(), want.end(), nqcFrame.begin()) &&
               std::equal(want.begin(), want.end(), ourFrame.begin());
        std::printf(", nqc %s: %s\n", Hex(nqcFrame, RCX_FRAME_SIZE).c_str(), same ? "the same" : "DIFFERENT");
    } else {
        std::printf("\n");
    }

    // On the real 2400-baud wire each frame takes 41.25 ms, whoever sends it.
    const double wireRate = 1000.0 / 41.25;
    if (haveNqc) {
        // The number of times our link's rate on the pty exceeds nqc's; the result passes only at
        // 20x or more, with identical frames and with every frame arrived.
        const double ratio = ourRate / nqcRate;
        std::printf("ratio zumi/nqc on a pty: %.0fx; on the 2400-baud wire the link is capped at %.2f "
                    "messages/s, %.1fx nqc's rate here\n",
                    ratio, wireRate, wireRate / nqcRate);
        char value[200];
        std::snprintf(value, sizeof value, "zumi %.0f/s, nqc %.2f/s: %.0fx (frames %s)", ourRate, nqcRate,
                      ratio, same ? "identical" : "DIFFER");
        ResultLine("Throughput against NQC (pty)", value, ">= 20x", ratio >= 20.0 && same && allArrived);
    } else {
        char value[120];
        std::snprintf(value, sizeof value, "zumi %.0f/s, nqc not available", ourRate);
        // Without nqc there is no rate to compare against, so this result line always reports a
        // failure.
        ResultLine("Throughput against NQC (pty)", value, ">= 20x", false);
    }
    return 0;
}
