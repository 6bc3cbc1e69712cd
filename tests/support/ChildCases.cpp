/*
 * Runs cases in a forked child whose standard output is a pipe, then parses that output into a
 * ChildReport. A reason returned by enter comes back as one 'refused: ' line with status 255,
 * which the parent turns into the refused field.
 */
#include "support/ChildCases.h"

#include <unistd.h>

#include <chrono>
#include <sstream>

#include "support/ChildProcess.h"

namespace zumi_test {

namespace {

constexpr char REFUSED[] = "refused: ";
constexpr int REFUSED_STATUS = 255;
constexpr std::chrono::seconds CHILD_TIMEOUT{60};

} // namespace

void ReportLine(const std::string& line)
{
    // Straight to the descriptor: stdio's buffer may still hold the parent's output.
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

ChildReport RunInChild(const std::function<std::string()>& enter, const std::function<int()>& cases)
{
    ChildProcess child = ChildProcess::Fork([&] {
        const std::string why = enter();
        if (!why.empty()) {
            ReportLine(REFUSED + why);
            return REFUSED_STATUS;
        }
        return cases();
    });
    ChildReport report;
    if (!child.Started()) {
        report.refused = "cannot fork";
        return report;
    }
    // The output is read to its end before Wait, so a child that fills the pipe is not left stuck
    // while the parent waits for it to exit.
    std::istringstream out(child.ReadAll(CHILD_TIMEOUT));
    report.status = child.Wait(CHILD_TIMEOUT);
    for (std::string line; std::getline(out, line);)
        report.lines.push_back(line);
    // Only the status and the prefixed first line together count as a refusal, since the cases may
    // themselves return 255.
    if (report.status == REFUSED_STATUS && !report.lines.empty() && report.lines[0].rfind(REFUSED, 0) == 0) {
        report.refused = report.lines[0].substr(sizeof REFUSED - 1);
        report.lines.clear();
    }
    return report;
}

} // namespace zumi_test
