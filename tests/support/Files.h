#pragma once

#include <string>
#include <vector>

namespace zumi_test {

// Small file helpers for tests. Any thread; errors are results, never throws.

// The whole file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

// Replaces the file's contents with `bytes`; false when that failed.
bool WriteBytes(const std::string& path, const std::string& bytes);

// The names in a folder, without "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> Listing(const std::string& dir);

// Fills what is left of the file system that holds `dir` with the file
// "filler" there; true when it ended full (ENOSPC).
bool FillFileSystem(const std::string& dir);

} // namespace zumi_test
