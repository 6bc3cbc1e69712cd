#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zumi_test {

class ChildProcess;

// An Xvfb of the test's own on a display number it picks itself, for tests
// that drive the real program with real X input (xdotool's XTEST events).
// One thread; the server ends with the object.
class XServer {
public:
    // Starts Xvfb (800x600, no TCP); Display() is empty when it did not start.
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":n", or empty.
    const std::string& Display() const { return m_display; }
    // "DISPLAY=:n", for a child's environment.
    std::string DisplayEnv() const { return "DISPLAY=" + m_display; }

    // Runs xdotool with `args` on this display; its standard output (empty
    // when it failed or printed nothing), trimmed of the last newline.
    std::string Xdotool(const std::vector<std::string>& args) const;
    // The same, true when it exited with status 0.
    bool Run(const std::vector<std::string>& args) const;

    // The id of a visible window named exactly `name`, other than `except`,
    // waiting up to `limit`; empty when none shows up.
    std::string FindWindow(const std::string& name, const std::string& except = std::string(),
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;

    // Why the tests cannot run here (Xvfb or xdotool missing, or the server
    // did not start), or empty.
    std::string SkipReason() const;

private:
    std::unique_ptr<ChildProcess> m_server;
    std::string m_display;
};

// Where the program says its widgets are (ZUMI_WIDGET_GEOMETRY): the lines
// "<window title> TAB <name> TAB x TAB y TAB width TAB height" it appends.
class WidgetLog {
public:
    struct Place {
        int x = 0, y = 0, width = 0, height = 0;
        int CentreX() const { return x + width / 2; }
        int CentreY() const { return y + height / 2; }
    };

    explicit WidgetLog(std::string path) : m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }

    // The file's size now: Wait* below look only at what comes after a mark.
    std::size_t Mark() const;
    // Waits up to `limit` for a line of window `title` naming `name` written
    // after `mark`, and gives the last such line's place; false on timeout.
    bool WaitFor(const std::string& title, const std::string& name, Place& place, std::size_t mark = 0,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;

private:
    std::string m_path;
};

} // namespace zumi_test
