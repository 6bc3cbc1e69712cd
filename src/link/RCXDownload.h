#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/RCXDownloadPlan.h"
#include "link/RCXExchange.h"
#include "link/RCXPort.h"

class CNotifyTarget;

// How a download ended.
enum class RCXDownloadResult {
    Done,         // every reply came and said yes: the program or firmware is on the brick
    BadFile,      // the file cannot be read, is not what it should be, or does not compile
    NoCompiler,   // an .nqc source, and no nqc to compile it
    PortFailed,   // the port cannot be opened
    PortLost,     // the port failed during the download (the tower unplugged)
    NoReply,      // the brick did not answer within four tries
    MemoryFull,   // the brick has no room for a task or subroutine
    Refused,      // the brick refused to begin a part
    BlockRefused, // the brick answered a block with a non-zero status
    NotUnlocked,  // the firmware arrived, but the brick did not answer the unlock as it should
    Cancelled     // the user cancelled
};

// The exact texts the user sees for two of the results, and the warning
// that goes with every firmware download.
inline constexpr const char* RCX_NO_REPLY_TEXT =
    "The brick does not answer. Is it switched on, within about a metre of the tower, and facing it?";
inline constexpr const char* RCX_NO_COMPILER_TEXT =
    "nqc is not installed: install the nqc package, or choose a compiled .rcx program";
inline constexpr const char* RCX_FIRMWARE_WARNING =
    "The brick will have no firmware until a download completes. On the serial tower a download takes "
    "about 4 minutes.";

// How long a compile may take before it is given up (a minute).
inline constexpr std::chrono::seconds RCX_COMPILE_TIMEOUT{60};

// What a download has done so far.
struct RCXDownloadProgress {
    std::size_t bytesDone = 0;
    std::size_t bytesTotal = 0; // 0 until the file is read
    std::size_t blocksDone = 0;
    std::size_t blocksTotal = 0;
};

// One download of a program or of firmware to the brick, from a file.
//
// - A program is an RCXI file (what `nqc -O` writes) or, by the name's
//   ending ".nqc", an NQC source, compiled first with `nqc -TRCX2` (the
//   source's folder searched for its includes) when nqc is on PATH.
// - Firmware is an S-record file.
// - The steps are those of RCXDownloadPlan.h, each request sent through
//   CRCXExchange; every reply is checked, every block's status included. A
//   download ends Done only when every step was answered as it should be.
//
// Threads: Execute (or Prepare and Run) runs on the download's own thread
// and blocks it for the whole download. Cancel and Progress may be called
// from any thread at any time. The results (Result, ErrorText, Summary)
// belong to the download's thread until Execute has returned, and to
// whoever joined it afterwards. Progress and the end go to the notification
// target as DownloadProgress (after the file is read, then after each
// block taken) and DownloadDone, both queued: the download never
// waits for the receiver.
class CRCXDownload {
public:
    enum class Kind { Program, Firmware };

    struct Request {
        Kind kind = Kind::Program;
        std::string path; // the file
        int slot = 1;     // program: 1..5
        bool run = false; // program: start task 0 afterwards
        std::string port; // the port's name, for the texts
    };

    // Opens the tower for the download, on the download's thread; null with
    // the text to show in `error` when it cannot.
    using PortOpener = std::function<std::unique_ptr<IRCXPort>(std::string& error)>;

    explicit CRCXDownload(Request request, RCXTiming timing = {});

    // The whole download: Prepare, open the port, Run, let the port go,
    // then DownloadDone. Returns the result.
    RCXDownloadResult Execute(const PortOpener& open, CNotifyTarget* target);

    // Reads the file (compiling a source) and plans the steps; false with
    // the result and text set when that fails.
    bool Prepare();
    // Runs the planned steps over `port`. Call after Prepare succeeded.
    RCXDownloadResult Run(IRCXPort& port, CNotifyTarget* target);

    // Asks the download to stop; it does, before its next request or its
    // next try. Any thread.
    void Cancel() { m_bCancel = true; }
    bool CancelRequested() const { return m_bCancel; }

    // Any thread.
    RCXDownloadProgress Progress() const;

    const Request& GetRequest() const { return m_request; }
    // The plan, once Prepare succeeded.
    const RCXDownloadPlan& Plan() const { return m_plan; }
    RCXDownloadResult Result() const { return m_result; }
    // What went wrong, for a box: one text naming what and what to do; ""
    // for Done.
    const std::string& ErrorText() const { return m_strError; }
    // Retries the exchange needed.
    int Retries() const { return m_nRetries; }
    // How long Execute took.
    std::chrono::milliseconds Elapsed() const { return m_elapsed; }
    // The log line: what, where, how long, the result ("Program drive.rcx to
    // slot 1 on COM1: done in 2.4 s").
    std::string Summary() const;

private:
    bool Fail(RCXDownloadResult result, std::string text);
    bool FailCancelled();
    // Loads the RCXI file at `path`; the texts name `shownAs`.
    bool LoadProgram(const std::string& path, const std::string& shownAs);
    bool CompileAndLoad();
    bool CheckReply(const RCXStep& step, const std::vector<std::uint8_t>& reply);
    void Advance(const RCXStep& step, CNotifyTarget* target);
    void NotifyProgress(CNotifyTarget* target);
    std::string ShortResult() const;

    Request m_request;
    RCXTiming m_timing;
    RCXDownloadPlan m_plan;
    std::atomic<bool> m_bCancel{false};
    mutable std::mutex m_lock; // guards m_progress
    RCXDownloadProgress m_progress;
    RCXDownloadResult m_result = RCXDownloadResult::Done;
    std::string m_strError;
    std::string m_strShort; // the refused block, for the log line
    int m_nRetries = 0;
    std::chrono::milliseconds m_elapsed{0};
};

// A duration as people read it: "0.3 s", "12 s", "4 min 5 s".
std::string FormatDownloadTime(std::chrono::milliseconds time);
// What a block or begin status means ("its checksum was wrong").
std::string RCXStatusText(std::uint8_t status);
