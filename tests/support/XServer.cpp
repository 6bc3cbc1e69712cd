#include "support/XServer.h"

#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/Files.h"

namespace zumi_test {

namespace {

using Clock = std::chrono::steady_clock;

bool OnPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

XServer::XServer()
{
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        return;
    // The server writes the display number it chose to its standard output.
    ChildOptions options;
    options.err = ChildOutput::Discard;
    m_server =
        std::make_unique<ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                                "800x600x24", "-nolisten", "tcp", "-noreset"},
                                       options);
    const std::string number = m_server->ReadLine(std::chrono::seconds(20));
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
        m_display = ":" + number;
}

XServer::~XServer() = default;

std::string XServer::SkipReason() const
{
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        return "Xvfb and xdotool are needed (scripts/install-deps test)";
    if (m_display.empty())
        return "Xvfb did not start";
    return {};
}

std::string XServer::Xdotool(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.err = ChildOutput::Discard;
    options.env = {DisplayEnv()};
    ChildProcess child(argv, options);
    std::string out = child.ReadAll(std::chrono::seconds(10));
    if (child.Wait(std::chrono::seconds(10)) != 0)
        return {};
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool XServer::Run(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.out = ChildOutput::Discard;
    options.err = ChildOutput::Discard;
    options.env = {DisplayEnv()};
    ChildProcess child(argv, options);
    return child.Wait(std::chrono::seconds(10)) == 0;
}

std::string XServer::FindWindow(const std::string& name, const std::string& except,
                                std::chrono::milliseconds limit) const
{
    const auto end = Clock::now() + limit;
    do {
        std::istringstream found(Xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}));
        std::string id;
        while (std::getline(found, id))
            if (!id.empty() && id != except)
                return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return {};
}

std::size_t WidgetLog::Mark() const
{
    return ReadBytes(m_path).size();
}

bool WidgetLog::WaitFor(const std::string& title, const std::string& name, Place& place, std::size_t mark,
                        std::chrono::milliseconds limit) const
{
    const auto end = Clock::now() + limit;
    do {
        // Whole lines only: the program may be half-way through one.
        std::string text = ReadBytes(m_path);
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        std::istringstream lines(text.size() > mark ? text.substr(mark) : std::string());
        std::string line;
        bool found = false;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string t, n;
            Place p;
            if (std::getline(fields, t, '\t') && std::getline(fields, n, '\t') && t == title && n == name &&
                (fields >> p.x >> p.y >> p.width >> p.height)) {
                place = p;
                found = true;
            }
        }
        if (found)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    return false;
}

} // namespace zumi_test
