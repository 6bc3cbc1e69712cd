#include "TowerPty.h"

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

bool MakeLink(const std::string& link, const std::string& target)
{
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "zumi-tower: %s exists and is not a symbolic link; not replacing it\n",
                         link.c_str());
            return false;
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
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return;
    buf[n] = '\0';
    if (target == buf)
        ::unlink(link.c_str());
}
