#include "TowerPty.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool Raw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B2400);
    ::cfsetospeed(&t, B2400);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

TowerPty::~TowerPty()
{
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
}

bool TowerPty::Open()
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        std::fprintf(stderr, "zumi-tower: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    slavePath = name;
    // Holding the slave open keeps the terminal alive while the program
    // closes and reopens it. Both sides raw: without that the line would turn
    // a 0x0A byte into 0D 0A for a program that opens it with no set-up, as
    // the USB tower is opened.
    slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || !Raw(slave) || !Raw(master)) {
        std::fprintf(stderr, "zumi-tower: cannot set up %s: %s\n", slavePath.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

namespace {

// The target of the symbolic link `path`, "" when it is none.
std::string ReadLink(const std::string& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The process id of another zumi-tower that holds `terminal` open (a tower
// keeps its terminal's slave side open for its whole run), or 0. Only the
// processes whose descriptors we may read are seen: the user's own.
pid_t TowerHolding(const std::string& terminal)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    while (found == 0) {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr)
            break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::string comm;
        if (FILE* f = std::fopen((dir + "/comm").c_str(), "r")) {
            char name[64] = {};
            if (std::fgets(name, sizeof name, f) != nullptr)
                comm = name;
            std::fclose(f);
        }
        if (comm != "zumi-tower\n")
            continue;
        DIR* fds = ::opendir((dir + "/fd").c_str());
        if (fds == nullptr)
            continue;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] != '.' && ReadLink(dir + "/fd/" + fd->d_name) == terminal) {
                found = static_cast<pid_t>(pid);
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

} // namespace

bool MakeLink(const std::string& link, const std::string& target, bool force)
{
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "zumi-tower: %s exists and is not a symbolic link; not replacing it\n",
                         link.c_str());
            return false;
        }
        const std::string served = ReadLink(link);
        if (!force && !served.empty()) {
            if (const pid_t other = TowerHolding(served)) {
                std::fprintf(stderr,
                             "zumi-tower: %s leads to %s, which the running tower %d serves; "
                             "not taking it over (--force does)\n",
                             link.c_str(), served.c_str(), static_cast<int>(other));
                return false;
            }
        }
        const std::string tmp = link + ".zumi-tower." + std::to_string(::getpid());
        if (::symlink(target.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "zumi-tower: cannot replace %s: %s\n", link.c_str(), std::strerror(errno));
            ::unlink(tmp.c_str());
            return false;
        }
        return true;
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "zumi-tower: cannot make %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link, const std::string& target)
{
    if (ReadLink(link) == target)
        ::unlink(link.c_str());
}
