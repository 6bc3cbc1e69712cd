/*
 * Runs a firmware or program download from the command line. It builds a CRCXDownload request and
 * runs Execute on a worker thread, while the calling thread only polls for a termination signal
 * and cancels when one arrives. On a terminal, the progress is redrawn on one stderr line by a
 * notify target called from the download's thread. After the join, the summary goes to the output
 * stream, and any error text goes to the error stream with exit code 1.
 */
#include "ui/DownloadCommand.h"

#include <QFileInfo>
#include <QSettings>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "common/Notify.h"
#include "platform/TerminationSignals.h"
#include "ui/DownloadText.h"
#include "ui/MainFrm.h"
#include "ui/Services.h"
#include "ui/Tolvix.h"

namespace {

// Redraws the progress line on a terminal, on the download's thread.
class CTerminalProgress : public CNotifyTarget {
public:
    CTerminalProgress(const CRCXDownload& download, std::string name, std::FILE* err, bool terminal)
        : m_download(download), m_name(std::move(name)), m_err(err), m_bTerminal(terminal)
    {
    }

    void Notify(const NotifyEvent& event) override
    {
        // Progress is drawn only when stderr is a terminal, so redirected output gets no
        // carriage-return lines.
        if (!std::holds_alternative<DownloadProgress>(event) || !m_bTerminal)
            return;
        const auto now = std::chrono::steady_clock::now();
        // Elapsed time counts from the first progress event, not from construction.
        if (!m_bStarted) {
            m_bStarted = true;
            m_started = now;
        }
        const std::string line =
            ProgressLine(m_name, m_download.Progress(),
                         std::chrono::duration_cast<std::chrono::milliseconds>(now - m_started));
        // Blanks over what a longer line before left behind.
        const int pad =
            m_nWidth > static_cast<int>(line.size()) ? m_nWidth - static_cast<int>(line.size()) : 0;
        std::fprintf(m_err, "\r%s%*s", line.c_str(), pad, "");
        std::fflush(m_err);
        m_nWidth = static_cast<int>(line.size());
        m_bShown = true;
    }

    // Ends the progress line, if there is one. After the download's thread ended.
    void End()
    {
        if (m_bShown)
            std::fputc('\n', m_err);
    }

private:
    const CRCXDownload& m_download;
    std::string m_name;
    std::FILE* m_err;
    bool m_bTerminal;
    bool m_bStarted = false;
    bool m_bShown = false;
    int m_nWidth = 0;
    std::chrono::steady_clock::time_point m_started;
};

std::string PortFor(const CommandLine& commandLine)
{
    if (commandLine.port)
        return *commandLine.port;
    // Without a port on the command line, the port name stored in the settings is used.
    return StoredPortName(*DefaultServices().openSettings());
}

} // namespace

int RunDownloadCommand(const CommandLine& commandLine)
{
    DownloadCommandIo io;
    io.terminal = ::isatty(STDERR_FILENO) == 1;
    return RunDownloadCommand(commandLine, io);
}

int RunDownloadCommand(const CommandLine& commandLine, const DownloadCommandIo& io)
{
    CRCXDownload::Request request;
    request.kind = commandLine.action == CommandLine::Action::Firmware ? CRCXDownload::Kind::Firmware
                                                                       : CRCXDownload::Kind::Program;
    request.path = commandLine.download.toStdString();
    request.slot = commandLine.slot;
    request.run = commandLine.run;
    request.port = PortFor(commandLine);

    CRCXDownload download(request, io.timing);
    CTerminalProgress progress(download, QFileInfo(commandLine.download).fileName().toStdString(), io.err,
                               io.terminal);
    CRCXDownload::PortOpener open = io.open;
    if (!open)
        open = [port = request.port](std::string& error) { return OpenTowerPort(port, error); };

    const int signalFd = io.watchSignals ? InstallTerminationSignals() : -1;
    // The flag is atomic because the worker thread sets it and this thread reads it.
    std::atomic<bool> ended{false};
    // The lambda captures locals by reference. The join below keeps them alive until Execute
    // returns.
    std::thread thread([&] {
        download.Execute(open, &progress);
        ended = true;
    });
    // This thread only watches for a signal to cancel on.
    while (!ended) {
        // Without a signal descriptor, the loop only sleeps in 20 ms steps until the worker ends.
        if (signalFd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd p{signalFd, POLLIN, 0};
        // Each poll waits at most 20 ms, so the loop notices the end of the download soon after it
        // happens.
        if (::poll(&p, 1, 20) > 0 && TakeTerminationSignal() != 0)
            download.Cancel();
    }
    thread.join();
    // The newline comes only after the join, when no further progress can be drawn.
    progress.End();

    std::fprintf(io.out, "%s\n", download.Summary().c_str());
    std::fflush(io.out);
    if (download.Result() == RCXDownloadResult::Done)
        return 0;
    std::fprintf(io.err, "zumi: %s\n", download.ErrorText().c_str());
    std::fflush(io.err);
    return 1;
}
