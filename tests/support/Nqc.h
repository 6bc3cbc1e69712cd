#pragma once

#include <string>

namespace zumi_test {

// The real nqc (the RCX compiler and downloader of Debian's nqc package), for
// the tests that compile NQC programs or download to the virtual brick. CI
// installs it (scripts/install-deps). Any thread.

// Whether an nqc program is on PATH.
bool NqcInstalled();

// Compiles the NQC program `source` for `target` ("RCX2", or "RCX" for
// nqc's default target) into the RCXI file `rcxPath`. On failure returns
// false and puts nqc's messages in `log` when given.
bool CompileNqc(const std::string& source, const std::string& rcxPath, std::string* log = nullptr,
                const std::string& target = "RCX2");

} // namespace zumi_test
