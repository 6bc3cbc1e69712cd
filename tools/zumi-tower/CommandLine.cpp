#include "CommandLine.h"

#include <cstdlib>

namespace {

// A count from 1 up: "3", or a list "3,7".
bool ReadCounts(const std::string& text, std::set<unsigned>& out)
{
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long n = std::strtoul(item.c_str(), nullptr, 10);
        if (n == 0)
            return false;
        out.insert(static_cast<unsigned>(n));
        at = end + 1;
    }
    return true;
}

} // namespace

TowerCommand ParseTowerCommand(const std::vector<std::string>& args)
{
    TowerCommand command;
    const auto fail = [&command](const std::string& what) {
        command.action = TowerCommand::Action::Error;
        command.error = what;
        return command;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The value of an option given as "--name VALUE" or "--name=VALUE".
        std::string value;
        const auto valueOf = [&](const char* name) {
            const std::string prefix = std::string(name) + "=";
            if (arg == name && i + 1 < args.size() && !args[i + 1].empty()) {
                value = args[++i];
                return true;
            }
            if (arg.rfind(prefix, 0) == 0 && arg.size() > prefix.size()) {
                value = arg.substr(prefix.size());
                return true;
            }
            return false;
        };
        if (arg == "--help" || arg == "-h") {
            command.action = TowerCommand::Action::Help;
            return command;
        } else if (arg == "--version") {
            command.action = TowerCommand::Action::Version;
            return command;
        } else if (arg == "--pace") {
            command.options.pace = true;
        } else if (arg == "--json") {
            command.options.json = true;
        } else if (arg == "--usb") {
            command.usb = true;
        } else if (arg == "--force") {
            command.force = true;
        } else if (arg == "--no-reply") {
            command.faults.silent = true;
        } else if (valueOf("--link")) {
            command.link = value;
        } else if (valueOf("--program")) {
            command.program = value;
        } else if (valueOf("--drop-reply")) {
            if (!ReadCounts(value, command.faults.dropReplies))
                return fail("--drop-reply takes reply numbers from 1, such as 2 or 2,5: '" + value + "'");
        } else if (valueOf("--bad-block")) {
            if (!ReadCounts(value, command.faults.badBlocks))
                return fail("--bad-block takes block numbers from 1, such as 3 or 3,4: '" + value + "'");
        } else {
            return fail("unknown or incomplete option '" + arg + "'");
        }
    }
    return command;
}

void PrintTowerUsage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: zumi-tower [--link PATH [--force]] [--program FILE.rcx] [--pace] [--json]\n"
                 "                  [--usb] [--drop-reply N] [--bad-block N] [--no-reply]\n"
                 "A virtual RCX infrared tower with a virtual brick behind it: opens a\n"
                 "pseudo-terminal, prints its path, one line for every frame that arrives\n"
                 "and one for everything the brick would show (its outputs, sounds, tasks,\n"
                 "downloads). The brick runs the RCX byte code of its program and answers\n"
                 "requests as an RCX does, so nqc can download to it.\n"
                 "\n"
                 "  --link PATH         also make a symbolic link PATH to the terminal (removed on exit);\n"
                 "                      a link that another running tower still serves is left alone\n"
                 "  --force             with --link: take the link over from a running tower\n"
                 "  --program FILE.rcx  load a compiled program (nqc -TRCX2 -OFILE.rcx prog.nqc)\n"
                 "                      into program slot 1 and start it\n"
                 "  --pace              follow the 2400-baud wire (41.25 ms a frame, 4.58 ms a byte,\n"
                 "                      either way) and print how far behind the sender runs\n"
                 "  --json              print one JSON object per line\n"
                 "  --usb               behave as the USB tower: no echo of what arrives\n"
                 "  --drop-reply N      leave the Nth reply unsent (N counts from 1; N,M... for more)\n"
                 "  --bad-block N       refuse the Nth download block with status 3\n"
                 "  --no-reply          answer nothing, as a brick that is switched off\n"
                 "  --help              show this help and exit\n"
                 "  --version           show the version and exit\n"
                 "\n"
                 "Lines on standard input set the brick's inputs:\n"
                 "  sensor N VALUE      input N (1, 2 or 3) reads VALUE: \"sensor 1 1\" presses a\n"
                 "                      touch sensor on input 1, \"sensor 1 0\" releases it\n"
                 "\n"
                 "Point the program at it with: zumi --port PATH\n"
                 "Download to it with:          nqc -TRCX2 -SPATH -d prog.nqc -run\n");
}
