/*
 * Runs one download of a program or firmware to the brick. Prepare reads the file into m_plan,
 * first compiling an .nqc source with nqc into a temporary folder. Execute then opens the port and
 * Run sends each planned step through CRCXExchange, checking every reply with CheckReply. Any
 * failure goes through Fail, which sets m_result and m_strError together; ErrorText, ShortResult
 * and Summary later read that pair. m_progress is the only state read from other threads, so it is
 * touched only under m_lock, while m_bCancel is atomic and is polled between steps and during the
 * compile.
 */
#include "link/RCXDownload.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/Notify.h"
#include "link/RCXProgramFile.h"
#include "link/SRecordImage.h"
#include "platform/ProgramRun.h"
#include "platform/TempDir.h"

namespace {

// At most this many lines of the compiler's messages go into a box.
constexpr std::size_t COMPILER_LINES = 15;

// Compares the last four characters with ASCII upper case folded to lower, so "PROG.NQC" and
// "a.Nqc" both count; a path shorter than four characters never does.
bool EndsWithNqc(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".nqc";
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder nqc searches for includes: "a/b/x.nqc" gives "a/b", "/x.nqc" gives "/", and a bare
// "x.nqc" gives ".".
std::string Folder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The first lines of a program's messages, without trailing blank lines.
std::string FirstLines(const std::string& text, std::size_t lines)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t n = 0; n < lines && at < text.size(); ++n) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out += text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    if (at < text.size())
        out += "...\n";
    // Trims trailing newlines and spaces, so a message that ends in blank lines does not leave
    // empty lines in the box.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Reply bytes as text, with what is not printable as \xNN.
std::string Printable(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    for (std::uint8_t b : bytes) {
        // Quotes and backslashes are written as \xNN as well, because the result is shown between
        // quotes in the unlock error text.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

} // namespace

std::string FormatDownloadTime(std::chrono::milliseconds time)
{
    // Negative durations count as zero. Below 9950 ms one decimal is shown (2400 gives "2.4 s").
    // From there on seconds are rounded to the nearest: 9950 gives (9950+500)/1000 = 10, "10 s",
    // and 245400 gives 245, "4 min 5 s".
    const long long ms = time.count() < 0 ? 0 : time.count();
    char text[48];
    if (ms < 9950) {
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    } else {
        const long long s = (ms + 500) / 1000;
        if (s < 60)
            std::snprintf(text, sizeof text, "%lld s", s);
        else
            std::snprintf(text, sizeof text, "%lld min %lld s", s / 60, s % 60);
    }
    return text;
}

std::string RCXStatusText(std::uint8_t status)
{
    switch (status) {
    case RCX_STATUS_NO_MEMORY:
        return "the brick has no room for it";
    case RCX_STATUS_BAD_NUMBER:
        return "no such task or subroutine number";
    case RCX_STATUS_BLOCK_CHECKSUM:
        return "its checksum was wrong";
    case RCX_STATUS_FIRMWARE_CHECKSUM:
        return "the firmware's checksum was wrong";
    case RCX_STATUS_SEQUENCE:
        return "it came out of order";
    default:
        return "a status the brick does not explain";
    }
}

CRCXDownload::CRCXDownload(Request request, RCXTiming timing)
    : m_request(std::move(request)), m_timing(timing)
{
}

RCXDownloadProgress CRCXDownload::Progress() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_progress;
}

bool CRCXDownload::Fail(RCXDownloadResult result, std::string text)
{
    m_result = result;
    m_strError = std::move(text);
    return false;
}

RCXDownloadResult CRCXDownload::Execute(const PortOpener& open, CNotifyTarget* target)
{
    const auto start = std::chrono::steady_clock::now();
    // DownloadDone below is sent even when Prepare fails, so the target always hears the end;
    // m_elapsed also counts preparing and compiling.
    if (Prepare()) {
        // The first progress notice, 0 of the planned total, goes out before the port is opened.
        NotifyProgress(target);
        std::string error;
        std::unique_ptr<IRCXPort> port;
        // Cancel is checked again after opening, because opening may take time and the user may
        // cancel meanwhile; a cancel wins over a port that did or did not open.
        if (!m_bCancel && open)
            port = open(error);
        if (m_bCancel)
            FailCancelled();
        else if (!port)
            Fail(RCXDownloadResult::PortFailed,
                 error.empty() ? "Unable to open communication port " + m_request.port : error);
        else
            Run(*port, target);
        // The port goes before the end is told: whoever hears of it may use
        // the tower again.
        port.reset();
    }
    m_elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (target != nullptr)
        target->Notify(DownloadDone{m_result});
    return m_result;
}

bool CRCXDownload::Prepare()
{
    // Clears the result and text of any earlier Fail, so Run's success path and the checks below
    // start from Done.
    m_result = RCXDownloadResult::Done;
    m_strError.clear();
    if (m_bCancel)
        return FailCancelled();
    if (m_request.kind == Kind::Firmware) {
        CSRecordImage image;
        std::string error;
        if (!CSRecordImage::Load(m_request.path, image, error))
            return Fail(RCXDownloadResult::BadFile, error);
        m_plan = PlanFirmware(image);
    } else if (EndsWithNqc(m_request.path)) {
        if (!CompileAndLoad())
            return false;
    } else if (!LoadProgram(m_request.path, m_request.path)) {
        return false;
    }
    // Progress may be read from other threads, so the reset to 0 of the planned totals happens
    // under m_lock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_progress = RCXDownloadProgress{0, m_plan.totalBytes, 0, m_plan.totalBlocks};
    return true;
}

bool CRCXDownload::LoadProgram(const std::string& path, const std::string& shownAs)
{
    CRCXProgramFile file;
    std::string error;
    if (!CRCXProgramFile::Load(path, file, error)) {
        // A differing path means the file is nqc's output, so the message names the source the
        // user chose instead of the temporary file.
        if (path != shownAs) // the compiler's output: name the source
            error = shownAs + ": nqc wrote a program that cannot be read: " + error;
        return Fail(RCXDownloadResult::BadFile, error);
    }
    const std::string problem = RCXProgramProblem(file);
    if (!problem.empty())
        return Fail(RCXDownloadResult::BadFile, shownAs + ": " + problem);
    // m_plan is set only after the file has loaded and RCXProgramProblem found nothing; slot and
    // run come from the request.
    m_plan = PlanProgram(file, m_request.slot, m_request.run);
    return true;
}

bool CRCXDownload::CompileAndLoad()
{
    const std::string& source = m_request.path;
    const std::string nqc = FindProgram("nqc");
    if (nqc.empty())
        return Fail(RCXDownloadResult::NoCompiler, RCX_NO_COMPILER_TEXT);
    CTempDir dir;
    if (!dir.Create("zumi-nqc"))
        return Fail(RCXDownloadResult::BadFile, source + ": cannot compile it: no temporary folder (" +
                                                    std::strerror(dir.LastError()) + ")");
    // LoadProgram reads this output before the function returns, while `dir` is still in scope.
    const std::string output = dir.Path() + "/program.rcx";
    // A name that begins with '-' would be read as an option.
    const std::string input = source.empty() || source[0] != '-' ? source : "./" + source;
    // Includes are looked for beside the source, wherever ZUMI was started.
    const ProgramRun run = RunProgram({nqc, "-TRCX2", "-I" + Folder(source), "-O" + output, input},
                                      RCX_COMPILE_TIMEOUT, &m_bCancel);
    // Passing &m_bCancel lets a cancel stop the compile, which then comes back as
    // Outcome::Cancelled.
    switch (run.outcome) {
    case ProgramRun::Outcome::Cancelled:
        return FailCancelled();
    case ProgramRun::Outcome::TimedOut:
        return Fail(RCXDownloadResult::BadFile,
                    source + ": nqc did not finish compiling it within a minute.");
    case ProgramRun::Outcome::CouldNotStart:
        return Fail(RCXDownloadResult::NoCompiler,
                    std::string(RCX_NO_COMPILER_TEXT) + " (" + nqc + ": " + std::strerror(run.error) + ")");
    case ProgramRun::Outcome::Exited:
        break;
    }
    // A non-zero exit shows at most COMPILER_LINES of nqc's output; with no output the text just
    // ends in ".".
    if (run.status != 0) {
        const std::string messages = FirstLines(run.output, COMPILER_LINES);
        return Fail(RCXDownloadResult::BadFile,
                    source + " does not compile" + (messages.empty() ? std::string(".") : ":\n" + messages));
    }
    return LoadProgram(output, source);
}

RCXDownloadResult CRCXDownload::Run(IRCXPort& port, CNotifyTarget* target)
{
    CRCXExchange exchange(port, m_timing);
    std::vector<std::uint8_t> reply;
    // Steps run strictly in plan order and the first failing request or reply ends the download
    // with m_result already set by Fail.
    for (const RCXStep& step : m_plan.steps) {
        const CRCXExchange::Outcome outcome = exchange.Request(step.opcode, step.params, reply, &m_bCancel,
                                                               step.check == RCXStep::Check::UnlockReply);
        // Copied after every request, so Retries reports the exchange's count even when a later
        // step fails.
        m_nRetries = exchange.Retries();
        switch (outcome) {
        case CRCXExchange::Outcome::Replied:
            break;
        case CRCXExchange::Outcome::NoReply:
            Fail(RCXDownloadResult::NoReply, RCX_NO_REPLY_TEXT);
            return m_result;
        case CRCXExchange::Outcome::PortFailed: {
            const int err = port.LastError();
            Fail(RCXDownloadResult::PortLost,
                 "The tower on " + m_request.port + " stopped working during the download" +
                     (err != 0 ? std::string(" (") + std::strerror(err) + ")" : "") +
                     ". Check that it is plugged in, then download again.");
            return m_result;
        }
        case CRCXExchange::Outcome::Cancelled:
            FailCancelled();
            return m_result;
        }
        if (!CheckReply(step, reply))
            return m_result;
        // Only block steps carry bytes, so only they move the progress on.
        if (step.check == RCXStep::Check::BlockStatus)
            Advance(step, target);
    }
    // Reached only after every step passed its check.
    m_result = RCXDownloadResult::Done;
    m_strError.clear();
    return m_result;
}

bool CRCXDownload::FailCancelled()
{
    if (m_request.kind == Kind::Firmware)
        return Fail(RCXDownloadResult::Cancelled,
                    std::string("The firmware download was cancelled. ") + RCX_FIRMWARE_WARNING);
    // The program plan deletes the slot's tasks and subroutines before sending code, so a stop
    // part way can leave the slot with only some of it.
    return Fail(RCXDownloadResult::Cancelled, "The download was cancelled. The program in slot " +
                                                  std::to_string(m_request.slot) +
                                                  " may be incomplete: download it again before you run it.");
}

bool CRCXDownload::CheckReply(const RCXStep& step, const std::vector<std::uint8_t>& reply)
{
    const bool firmware = m_request.kind == Kind::Firmware;
    // An empty reply is treated as status 0xFF, so it does not read as an accepted status.
    const std::uint8_t status = reply.empty() ? 0xFF : reply[0];
    // The part index is bounds-checked. In a firmware plan the begin step keeps the default part
    // 0, which is "the firmware".
    const RCXDownloadPart* part = step.part < m_plan.parts.size() ? &m_plan.parts[step.part] : nullptr;
    const std::string name = part != nullptr ? part->name : "the program";
    const std::string because = " (status " + std::to_string(status) + ": " + RCXStatusText(status) + ")";
    const std::string again = firmware
                                  ? std::string(" ") + RCX_FIRMWARE_WARNING + " Download the firmware again."
                                  : " Download the program again.";
    switch (step.check) {
    case RCXStep::Check::Answer:
        return true;
    case RCXStep::Check::BeginStatus:
        if (status == RCX_STATUS_OK)
            return true;
        // Memory full is only singled out for programs; a firmware begin with that status falls
        // through to Refused.
        if (!firmware && status == RCX_STATUS_NO_MEMORY)
            return Fail(RCXDownloadResult::MemoryFull,
                        "The brick has no room for " + name + " (" + std::to_string(part ? part->bytes : 0) +
                            " bytes) in program slot " + std::to_string(m_request.slot) +
                            ". Make the program smaller.");
        return Fail(RCXDownloadResult::Refused,
                    (firmware ? "The brick refused to begin the firmware" : "The brick refused " + name) +
                        because + "." + (firmware ? again : std::string()));
    case RCXStep::Check::BlockStatus:
        if (status == RCX_STATUS_OK)
            return true;
        // Kept in m_strShort for ShortResult, for example "block 3 of 7 of task 0".
        m_strShort = "block " + std::to_string(step.block) + " of " +
                     std::to_string(part ? part->blocks : 0) + " of " + name;
        return Fail(RCXDownloadResult::BlockRefused,
                    "The brick refused " + m_strShort + because + "." + again);
    case RCXStep::Check::UnlockReply:
        if (reply == std::vector<std::uint8_t>(RCX_UNLOCK_REPLY, RCX_UNLOCK_REPLY + RCX_UNLOCK_REPLY_SIZE))
            return true;
        return Fail(RCXDownloadResult::NotUnlocked,
                    "The brick did not start the new firmware: it answered \"" + Printable(reply) +
                        "\" where it says \"" + RCX_UNLOCK_REPLY + "\"." + again);
    }
    return true;
}

void CRCXDownload::Advance(const RCXStep& step, CNotifyTarget* target)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_progress.bytesDone += step.bytes;
        ++m_progress.blocksDone;
    }
    NotifyProgress(target);
}

void CRCXDownload::NotifyProgress(CNotifyTarget* target)
{
    if (target == nullptr)
        return;
    const RCXDownloadProgress progress = Progress();
    target->Notify(DownloadProgress{progress.bytesDone, progress.bytesTotal});
}

std::string CRCXDownload::ShortResult() const
{
    switch (m_result) {
    case RCXDownloadResult::Done:
        return "done";
    case RCXDownloadResult::BadFile:
        return "the file is broken";
    case RCXDownloadResult::NoCompiler:
        return "nqc is not installed";
    case RCXDownloadResult::PortFailed:
        return "the port did not open";
    case RCXDownloadResult::PortLost:
        return "the tower stopped working";
    case RCXDownloadResult::NoReply:
        return "the brick did not answer";
    case RCXDownloadResult::MemoryFull:
        return "no room on the brick";
    case RCXDownloadResult::Refused:
        return "refused by the brick";
    case RCXDownloadResult::BlockRefused:
        return m_strShort + " refused";
    case RCXDownloadResult::NotUnlocked:
        return "the firmware did not start";
    case RCXDownloadResult::Cancelled:
        return "cancelled";
    }
    // Reached only for a value outside the listed enumerators.
    return "failed";
}

std::string CRCXDownload::Summary() const
{
    std::string what = m_request.kind == Kind::Firmware ? "Firmware " + BaseName(m_request.path)
                                                        : "Program " + BaseName(m_request.path) +
                                                              " to slot " + std::to_string(m_request.slot);
    // An empty port name prints as "no port", e.g. "Firmware fw.srec on no port: the port did not
    // open after 0.1 s".
    what += " on " + (m_request.port.empty() ? std::string("no port") : m_request.port) + ": ";
    const std::string time = FormatDownloadTime(m_elapsed);
    if (m_result == RCXDownloadResult::Done)
        return what + "done in " + time;
    return what + ShortResult() + " after " + time;
}
