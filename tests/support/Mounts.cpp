#include "support/Mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zumi_test {

namespace {

std::string Refused(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

std::string EnterPrivateMounts()
{
    if (geteuid() != 0)
        return "a mount namespace of its own needs root";
    if (unshare(CLONE_NEWNS) != 0)
        return Refused("cannot leave the shared mount namespace");
    // Mounts under a shared parent would still propagate to the other namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Refused("cannot make the mounts private");
    return "";
}

std::string MountTmpfs(const std::string& dir, const std::string& options)
{
    if (geteuid() != 0)
        return "mounting a tmpfs needs root";
    if (mount("zumi-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return Refused("cannot mount a tmpfs (" + options + ") here");
    return "";
}

std::string BindMount(const std::string& from, const std::string& to, bool readOnly)
{
    if (geteuid() != 0)
        return "a bind mount needs root";
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return Refused("cannot bind-mount here");
    if (readOnly && mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        const std::string why = Refused("cannot remount read-only");
        umount2(to.c_str(), MNT_DETACH);
        return why;
    }
    return "";
}

} // namespace zumi_test
