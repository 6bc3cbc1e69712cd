#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "link/RCXDownload.h"

// The texts of a download in progress, shared by the progress dialog and the
// command line. Pure: any thread.

// The time still needed at the rate measured so far: `elapsed` since the
// first request for `done` of `total` bytes. Nothing before the first byte
// has gone, or when all is done.
std::optional<std::chrono::milliseconds> DownloadTimeLeft(std::size_t done, std::size_t total,
                                                          std::chrono::milliseconds elapsed);

// "3 of 6" blocks.
std::string BlocksText(const RCXDownloadProgress& progress);
// "about 2.4 s", or "measuring..." while no rate is known.
std::string TimeLeftText(const RCXDownloadProgress& progress, std::chrono::milliseconds elapsed);
// The whole percentage, 0..100 (0 while the total is unknown).
int DownloadPercent(const RCXDownloadProgress& progress);

// The command line's progress line: "drive.rcx: 45% (3 of 6 blocks, about
// 1.2 s left)".
std::string ProgressLine(const std::string& name, const RCXDownloadProgress& progress,
                         std::chrono::milliseconds elapsed);
