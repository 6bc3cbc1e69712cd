// Downloads against the real virtual brick on the paced wire (zumi-tower
// --pace: 2400 baud, 11 bits, 4.58 ms a byte).
//
// 1. Firmware: a synthetic S-record image goes over through ZUMI's own
//    downloader (in this process, on the real tower port). Its time is set
//    against the wire time of every byte that crossed: the host's requests
//    and the brick's replies (the serial tower's echo travels beside the
//    request, not after it). Goal: within 10 % of bytes x 4.58 ms.
// 2. A program: the real zumi (`zumi --download drive.nqc --run`) and the
//    real nqc (`nqc -TRCX2 -d drive.nqc -run`) against the same paced brick,
//    taking turns, a few rounds. Both compile the source with nqc first.
//    Goal: ZUMI no slower than nqc, and every block verified.
//
// The program fails only when a download does not work; the figures are
// printed against their goals. Options: --quick (a smaller image, fewer rounds), --bytes=N (the image's
// size), --rounds=N.
#include "BenchSupport.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/RCXDownload.h"
#include "link/RCXPort.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/SyntheticFirmware.h"
#include "support/TestEnv.h"

using namespace zumi_bench;
using namespace std::chrono_literals;

namespace {

constexpr double BYTE_MS = 11.0 * 1000.0 / 2400.0; // 4.583 ms

// What crossed the wire, counted by the port below; it outlives the port,
// which the download destroys when it lets it go.
struct WireCount {
    bool echoes = true;
    std::uint64_t written = 0;
    std::uint64_t read = 0;
    // The bytes on the wire: the requests, and what came back but the echo.
    std::uint64_t WireBytes() const { return written + (read - (echoes ? written : 0)); }
};

// The tower port of a download, counting what crosses the wire.
class CountingPort : public IRCXPort {
public:
    CountingPort(std::unique_ptr<IRCXPort> port, WireCount& count) : m_port(std::move(port)), m_count(count)
    {
        m_count.echoes = m_port->Echoes();
    }
    bool Echoes() const override { return m_port->Echoes(); }
    Io Write(const std::uint8_t* data, std::size_t size, Clock::time_point deadline) override
    {
        const Io io = m_port->Write(data, size, deadline);
        if (io == Io::Done)
            m_count.written += size;
        return io;
    }
    Io Read(std::uint8_t* data, std::size_t size, std::size_t& got, Clock::time_point deadline) override
    {
        const Io io = m_port->Read(data, size, got, deadline);
        if (io == Io::Done)
            m_count.read += got;
        return io;
    }
    void DiscardInput() override { m_port->DiscardInput(); }
    int LastError() const override { return m_port->LastError(); }

private:
    std::unique_ptr<IRCXPort> m_port;
    WireCount& m_count;
};

// A paced zumi-tower with its terminal's path; null when it does not start.
std::unique_ptr<zumi_test::ChildProcess> StartTower(const std::string& program, std::string& path)
{
    zumi_test::ChildOptions options;
    options.in = zumi_test::ChildInput::Pipe;
    auto tower =
        std::make_unique<zumi_test::ChildProcess>(std::vector<std::string>{program, "--pace"}, options);
    const std::string hello = tower->ReadLine(3000ms);
    const std::string prefix = "listening on ";
    if (hello.rfind(prefix, 0) != 0)
        return nullptr;
    path = hello.substr(prefix.size());
    path = path.substr(0, path.find(' '));
    return tower;
}

// The tower's lines until none comes for `quiet`.
std::vector<std::string> TowerLines(zumi_test::ChildProcess& tower, std::chrono::milliseconds quiet = 700ms)
{
    std::vector<std::string> lines;
    for (std::string line = tower.ReadLine(quiet); !line.empty(); line = tower.ReadLine(quiet))
        lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// A command to its end, its output discarded; the status and the seconds.
int Timed(const std::vector<std::string>& argv, const std::vector<std::string>& env, double& seconds)
{
    zumi_test::ChildOptions options;
    options.out = zumi_test::ChildOutput::Discard;
    options.err = zumi_test::ChildOutput::Discard;
    options.in = zumi_test::ChildInput::Null;
    options.env = env;
    const auto start = Clock::now();
    zumi_test::ChildProcess child(argv, options);
    const int status = child.Wait(60s);
    seconds = Ms(start, Clock::now()) / 1000.0;
    return status;
}

bool BenchFirmware(const std::string& towerProgram, std::size_t bytes)
{
    const std::string file = zumi_test::MakeTempDir("bench-firmware") + "/synthetic.srec";
    const CSRecordImage image = zumi_test::SyntheticFirmware(bytes);
    if (!zumi_test::WriteBytes(file, image.Format("synthetic"))) {
        std::printf("cannot write %s\n", file.c_str());
        return false;
    }
    std::string path;
    auto tower = StartTower(towerProgram, path);
    if (!tower) {
        std::printf("zumi-tower did not offer a terminal\n");
        return false;
    }
    CRCXDownload::Request request;
    request.kind = CRCXDownload::Kind::Firmware;
    request.path = file;
    request.port = path;
    CRCXDownload download(request);
    WireCount count;
    const auto start = Clock::now();
    const RCXDownloadResult result = download.Execute(
        [&](std::string& error) -> std::unique_ptr<IRCXPort> {
            auto port = OpenTowerPort(path, error);
            if (!port)
                return nullptr;
            return std::make_unique<CountingPort>(std::move(port), count);
        },
        nullptr);
    const double ms = Ms(start, Clock::now());
    const std::uint64_t wire = count.WireBytes();
    const std::uint64_t written = count.written;
    const auto lines = TowerLines(*tower);
    tower->Stop(SIGTERM);
    const bool arrived = Has(lines, "download firmware: " + std::to_string(bytes) + " bytes");
    const double wireMs = static_cast<double>(wire) * BYTE_MS;
    const double off = (ms - wireMs) / wireMs * 100.0;
    std::printf("firmware of %zu bytes: %s in %.2f s (%s), %d retries; the brick %s\n", bytes,
                result == RCXDownloadResult::Done ? "done" : "FAILED", ms / 1000.0,
                download.Summary().c_str(), download.Retries(), arrived ? "checked it" : "did NOT report it");
    std::printf("  on the wire: %llu bytes out, %llu back but the echo, %llu in all x %.3f ms = %.2f s; "
                "measured %+.2f %%; load average %.2f\n",
                static_cast<unsigned long long>(written), static_cast<unsigned long long>(wire - written),
                static_cast<unsigned long long>(wire), BYTE_MS, wireMs / 1000.0, off, LoadAverage());
    char value[200];
    std::snprintf(value, sizeof value, "%.2f s for %llu wire bytes (%.2f s): %+.1f %%", ms / 1000.0,
                  static_cast<unsigned long long>(wire), wireMs / 1000.0, off);
    const bool worked = result == RCXDownloadResult::Done && arrived;
    ResultLine("Firmware " + std::to_string(bytes) + " B at --pace", value, "within 10 % of bytes x 4.58 ms",
               worked && off <= 10.0 && off >= -10.0);
    return worked;
}

bool BenchProgram(const std::string& towerProgram, const std::string& zumi, int rounds)
{
    const std::string source = std::string(ZUMI_SOURCE_DIR) + "/examples/drive.nqc";
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + zumi_test::MakeTempDir("bench-config"),
                                          "QT_QPA_PLATFORM=offscreen"};
    std::vector<double> zumiS, nqcS;
    bool allArrived = true;
    for (int round = 0; round < rounds; ++round) {
        for (const bool ours : {true, false}) {
            std::string path;
            auto tower = StartTower(towerProgram, path);
            if (!tower) {
                std::printf("zumi-tower did not offer a terminal\n");
                return false;
            }
            double s = 0;
            const int status = ours ? Timed({zumi, "--download", source, "--run", "--port", path}, env, s)
                                    : Timed({"nqc", "-TRCX2", "-S" + path, "-d", source, "-run"}, {}, s);
            const auto lines = TowerLines(*tower);
            tower->Stop(SIGTERM);
            const bool arrived =
                status == 0 && Has(lines, "download program 1: ") && Has(lines, "program 1 started");
            allArrived = allArrived && arrived;
            std::printf("  round %d %-4s exit %d in %.3f s%s\n", round + 1, ours ? "zumi" : "nqc", status, s,
                        arrived ? "" : " (the program did NOT arrive)");
            (ours ? zumiS : nqcS).push_back(s * 1000.0);
        }
    }
    const Distribution z = Summarize(zumiS), n = Summarize(nqcS);
    std::printf("drive.nqc to slot 1 and run, %d rounds: zumi %s; nqc %s; load average %.2f\n", rounds,
                Format(z, "ms", 0).c_str(), Format(n, "ms", 0).c_str(), LoadAverage());
    char value[200];
    std::snprintf(value, sizeof value,
                  "zumi p50 %.3f s / nqc p50 %.3f s (every block's status checked by zumi)", z.p50 / 1000.0,
                  n.p50 / 1000.0);
    ResultLine("drive.nqc download at --pace", value, "no slower than nqc", allArrived && z.p50 <= n.p50);
    return allArrived;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = QuickRun(argc, argv);
    PrivateHome();
    const std::size_t bytes = static_cast<std::size_t>(ArgNumber(argc, argv, "bytes", quick ? 1024 : 4096));
    const int rounds = static_cast<int>(ArgNumber(argc, argv, "rounds", quick ? 1 : 3));
    const std::string tower = BuiltProgram("zumi-tower");
    if (tower.empty()) {
        std::printf("zumi-tower is not built next to this bench: nothing to measure\n");
        return 0;
    }
    bool ok = BenchFirmware(tower, bytes);
    const std::string zumi = BuiltProgram("zumi");
    if (zumi.empty() || !zumi_test::OnPath("nqc"))
        std::printf("zumi or nqc is missing: the program download comparison is skipped\n");
    else
        ok = BenchProgram(tower, zumi, rounds) && ok;
    return ok ? 0 : 1;
}
