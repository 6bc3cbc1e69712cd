// libFuzzer target: arbitrary bytes into the RCXI program loader
// (link/RCXProgramFile), the file that zumi-tower --program and a download
// read, and on into the virtual brick that runs what it loads.
//
// Properties checked on every input:
//   - a failed read returns false with an error that says where ("at byte N",
//     N inside the input) or names the missing signature or header, and
//     leaves the result object exactly as it was;
//   - a successful read writes back (Encode) to a file of the same size that
//     reads again to the same program, and whose writing is then stable;
//   - every shorter piece of a file that reads (cut at a few places) fails;
//   - a program that reads runs on zumi-tower's brick for 300 ms of its
//     clock without a crash, whatever its byte code;
//   - the bytes as a stream of requests to a brick (through the request
//     decoder) crash nothing either.
// A failed property prints what differed and aborts, which libFuzzer reports
// as a crash and keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Brick.h"
#include "link/RCXPacket.h"
#include "link/RCXProgramFile.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t detail)
{
    std::fprintf(stderr, "rcx program property failed: %s (%zu)\n", what, detail);
    std::abort();
}

void Check(bool ok, const char* what, std::size_t detail = 0)
{
    if (!ok)
        Fail(what, detail);
}

CRCXProgramFile Sentinel()
{
    CRCXProgramFile file;
    file.version = 0x0077;
    file.target = 0x42;
    file.chunks.push_back({CRCXProgramFile::ChunkType::Sound, 9, {1, 2, 3}});
    file.symbols.push_back({7, 7, "sentinel"});
    return file;
}

bool Same(const CRCXProgramFile& a, const CRCXProgramFile& b)
{
    return a.Encode() == b.Encode();
}

bool ErrorSaysWhere(const std::string& error, std::size_t size)
{
    if (error.rfind("not an RCX program", 0) == 0 || error.rfind("the file ends after ", 0) == 0)
        return true;
    if (error.rfind("at byte ", 0) != 0)
        return false;
    const unsigned long at = std::strtoul(error.c_str() + 8, nullptr, 10);
    return at <= size && error.find(": ", 8) != std::string::npos;
}

// Reads `size` bytes; checks the failure properties. True when it read.
bool ReadOnce(const std::uint8_t* data, std::size_t size, CRCXProgramFile& out)
{
    out = Sentinel();
    std::string error;
    const bool ok = CRCXProgramFile::Parse(data, size, out, error);
    if (!ok) {
        Check(!error.empty(), "failure without an error", size);
        Check(ErrorSaysWhere(error, size), "error does not say where", size);
        Check(Same(out, Sentinel()), "failed read changed the result", size);
    }
    return ok;
}

// Runs the brick until `ms` of its clock, a millisecond at a time as the
// tower's loop does.
void RunFor(CBrick& brick, BrickTime from, int ms)
{
    std::vector<ReportLine> out;
    for (int i = 0; i <= ms; ++i) {
        brick.RunUntil(from + static_cast<BrickTime>(i) * 1000, out);
        out.clear();
        brick.TakeSent();
    }
}

void Run(const CRCXProgramFile& file)
{
    CBrick brick;
    std::string error;
    if (!brick.Load(file, 0, error))
        return;
    std::vector<ReportLine> out;
    brick.Run(0, 0, out);
    brick.SetSensor(0, 1);
    RunFor(brick, 0, 300);
}

void Requests(const std::uint8_t* data, std::size_t size)
{
    CBrick brick;
    CRCXFrameDecoder decoder = MakeRequestDecoder();
    std::vector<ReportLine> out;
    std::vector<std::uint8_t> reply;
    BrickTime now = 0;
    for (const RCXFrameEvent& frame : decoder.Feed(data, size)) {
        if (frame.good)
            brick.Receive(frame, now, reply, out);
        now += 1000;
        brick.RunUntil(now, out);
        out.clear();
    }
    RunFor(brick, now, 50);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Requests(data, size);
    CRCXProgramFile file;
    if (!ReadOnce(data, size, file))
        return 0;
    Run(file);
    const std::vector<std::uint8_t> written = file.Encode();
    Check(written.size() == size, "written file differs in size", written.size());
    CRCXProgramFile again;
    Check(ReadOnce(written.data(), written.size(), again), "written file does not read");
    Check(Same(again, file), "written file reads to another program");
    Check(again.Encode() == written, "writing is not stable");
    for (std::size_t cut : {size - 1, size / 2, size > 12 ? std::size_t{12} : std::size_t{0}}) {
        if (cut >= size)
            continue;
        CRCXProgramFile piece;
        Check(!ReadOnce(data, cut, piece), "a shorter piece reads", cut);
    }
    return 0;
}
