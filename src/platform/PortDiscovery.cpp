/*
 * Lists the serial ports a user could pick by reading the device folder. ttyS nodes with a UART
 * behind them become COM names. ttyUSB and ttyACM nodes, serial/by-id entries and legousbtower
 * nodes are kept as paths, except that legousbtower0 becomes USB1. The UART check reads sysfs
 * unless a caller passes its own. PortNameLess sorts COM names by number, then tower names, then
 * the rest in natural order.
 */
#include "platform/PortDiscovery.h"

#include "platform/PortName.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string_view>

#include "common/Decimal.h"

namespace {

// The entries of a folder, without "." and "..". Empty when it cannot be read.
std::vector<std::string> List(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    return names;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// Leads to something: follows links, so a dangling link is absent.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int Rank(const std::string& name)
{
    if (ComPortNumber(name) > 0)
        return 0;
    if (IsUsbTowerName(name))
        return 1;
    return 2;
}

// Compares with runs of digits taken as numbers.
bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i] >= '0' && a[i] <= '9';
        const bool db = b[j] >= '0' && b[j] <= '9';
        // Example: comparing "ttyUSB10" with "ttyUSB9", the digit runs 10 and 9 differ in length,
        // so "ttyUSB9" sorts first. The runs "007" and "7" both strip to "7", compare equal, and
        // the scan continues after them.
        if (da && db) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && a[ei] >= '0' && a[ei] <= '9')
                ++ei;
            while (ej < b.size() && b[ej] >= '0' && b[ej] <= '9')
                ++ej;
            // Without leading zeros, the longer run is the larger number.
            std::size_t si = i;
            std::size_t sj = j;
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    return a < b; // equal as numbers ("ttyS01" and "ttyS1"): keep a strict order
}

} // namespace

bool SerialUartPresent(const std::string& sysRoot, const std::string& name)
{
    const std::string port = sysRoot + "/class/tty/" + name;
    std::ifstream type(port + "/type");
    if (type.is_open()) {
        std::string line;
        std::getline(type, line);
        return ParseDecimal(line) != 0; // 0 is PORT_UNKNOWN: no UART
    }
    // Without a type file, a driver link under device that leads somewhere is taken as the sign
    // that hardware is behind the node.
    return Exists(port + "/device/driver");
}

std::vector<std::string> DiscoverPorts(const PortRoots& roots, const UartCheck& check)
{
    std::vector<std::string> ports;
    const std::string& root = roots.dev;
    // A trailing slash is dropped so that joined paths get a single slash; a root of just "/" is
    // left whole.
    const std::string base = (root.size() > 1 && root.back() == '/') ? root.substr(0, root.size() - 1) : root;
    // The default check passes only the last path component, for example ttyS0 for /dev/ttyS0, to
    // be looked up under sys/class/tty.
    const UartCheck uartPresent = check ? check : [&roots](const std::string& path) {
        return SerialUartPresent(roots.sys, path.substr(path.find_last_of('/') + 1));
    };
    for (const std::string& name : List(base)) {
        const std::string path = base + "/" + name;
        if (StartsWith(name, "ttyS")) {
            // PlainDecimal, with 255 as its limit, reads the number after "ttyS". A negative
            // result skips the entry; otherwise ttyS0 becomes COM1 through n + 1.
            const long long n = PlainDecimal(std::string_view(name).substr(4), 255);
            if (n < 0 || !uartPresent(path))
                continue;
            ports.push_back("COM" + std::to_string(n + 1));
        } else if ((StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) && Exists(path)) {
            ports.push_back(path);
        }
    }
    for (const std::string& name : List(base + "/serial/by-id")) {
        const std::string path = base + "/serial/by-id/" + name;
        if (Exists(path))
            ports.push_back(path);
    }
    for (const std::string& name : List(base + "/usb")) {
        const std::string path = base + "/usb/" + name;
        if (!StartsWith(name, "legousbtower") || !Exists(path))
            continue;
        // "USB1" opens legousbtower0; any other tower is reached by its path.
        ports.push_back(name == "legousbtower0" ? std::string("USB1") : path);
    }
    // std::unique removes only adjacent equal names, so sorting first is what drops every
    // duplicate, such as one node reached through two folders.
    std::sort(ports.begin(), ports.end(), PortNameLess);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

bool PortNameLess(const std::string& a, const std::string& b)
{
    const int ra = Rank(a);
    const int rb = Rank(b);
    if (ra != rb)
        return ra < rb;
    if (ra == 0) {
        const int na = ComPortNumber(a);
        const int nb = ComPortNumber(b);
        if (na != nb)
            return na < nb;
        // Different names with the same COM number fall back to plain string order, which keeps
        // the comparison strict.
        return a < b;
    }
    return NaturalLess(a, b);
}
