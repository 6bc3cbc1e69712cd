#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zumi_test {

// Runs a test's cases in a forked copy of the test process, for what the
// test process must not become itself: another user, fewer capabilities, a
// mount namespace of its own. The child's GoogleTest checks do not reach the
// test; what it finds comes back as lines (ReportLine) and its exit status.
// Used from one thread.

struct ChildReport {
    std::string refused;            // why the child could not be set up; empty when the cases ran
    int status = -1;                // what the cases returned, 128 + a signal, or -1 when they did not end
    std::vector<std::string> lines; // the cases' ReportLine calls, in order
};

// `enter` makes the child what the cases need and returns "", or why it
// could not; the cases do not run then. `cases` returns the exit status
// (0..254).
ChildReport RunInChild(const std::function<std::string()>& enter, const std::function<int()>& cases);

// In the child: one line of the report (without '\n').
void ReportLine(const std::string& line);

} // namespace zumi_test
