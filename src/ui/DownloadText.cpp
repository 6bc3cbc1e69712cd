/*
 * Turns a download's progress figures into the texts shown by the dialog and the command line. The
 * time estimate comes from DownloadTimeLeft, and the other texts build on it.
 */
#include "ui/DownloadText.h"

std::optional<std::chrono::milliseconds> DownloadTimeLeft(std::size_t done, std::size_t total,
                                                          std::chrono::milliseconds elapsed)
{
    // There is no estimate before any byte has gone, once done reaches total, or without elapsed
    // time. The done >= total test also keeps total - done from wrapping around.
    if (done == 0 || done >= total || elapsed.count() <= 0)
        return std::nullopt;
    // For example, 3000 ms for 600 of 1000 bytes is 5 ms per byte; the 400 bytes left give 2000
    // ms. The + 0.5 rounds to the nearest millisecond.
    const double perByte = static_cast<double>(elapsed.count()) / static_cast<double>(done);
    return std::chrono::milliseconds(
        static_cast<long long>(perByte * static_cast<double>(total - done) + 0.5));
}

std::string BlocksText(const RCXDownloadProgress& progress)
{
    return std::to_string(progress.blocksDone) + " of " + std::to_string(progress.blocksTotal);
}

std::string TimeLeftText(const RCXDownloadProgress& progress, std::chrono::milliseconds elapsed)
{
    const auto left = DownloadTimeLeft(progress.bytesDone, progress.bytesTotal, elapsed);
    return left ? "about " + FormatDownloadTime(*left) : "measuring...";
}

int DownloadPercent(const RCXDownloadProgress& progress)
{
    if (progress.bytesTotal == 0)
        return 0;
    // Integer division truncates, so 599 of 1000 bytes shows 59.
    return static_cast<int>(progress.bytesDone * 100 / progress.bytesTotal);
}

std::string ProgressLine(const std::string& name, const RCXDownloadProgress& progress,
                         std::chrono::milliseconds elapsed)
{
    std::string line =
        name + ": " + std::to_string(DownloadPercent(progress)) + "% (" + BlocksText(progress) + " blocks";
    // Without an estimate the time part is left out, as in "drive.rcx: 0% (0 of 6 blocks)".
    if (const auto left = DownloadTimeLeft(progress.bytesDone, progress.bytesTotal, elapsed))
        line += ", about " + FormatDownloadTime(*left) + " left";
    return line + ")";
}
