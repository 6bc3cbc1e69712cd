/*
 * Turns an errno from opening or setting up a port into one line of advice for the user.
 * PortOpenAdvice chooses the line by errno. For EACCES and EPERM it stats the device node through
 * ReadPortNodeAccess, which resolves owner and group names and checks the user's membership both
 * in the group database and in this process. PermissionAdvice then chooses among joining the
 * group, logging in again, chmod and asking for access. WithPortAdvice appends the line to a
 * message, and the overloads taking a port name resolve it with ResolvePortName first.
 */
#include "platform/PortAdvice.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Where the user chooses another port; right after a change, what else to try.
std::string PickPort(PortAdviceContext context)
{
    if (context == PortAdviceContext::ChangedPort)
        return "Try another port, or check the tower and its cable.";
    return "Pick the port under RC > Change Com Port.";
}

std::string NoDevice(const PortTarget& target, PortAdviceContext context)
{
    if (target.isUsbTower)
        return "There is no USB tower at " + target.path +
               ". Is the tower plugged in? If it is, check that the legousbtower driver is loaded.";
    return "There is no device at " + target.path + ". Is the tower plugged in? " + PickPort(context);
}

std::string Octal(unsigned mode)
{
    char text[8];
    // Prints four octal digits of the permission, set-id and sticky bits, so a character device
    // with mode 020660 prints 0660; eight bytes hold the four digits and the terminator.
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

// The name the user or group database gives `id` (getpwuid_r, getgrgid_r),
// else the number.
template <typename Entry, typename Id>
std::string EntryName(Id id, int (*lookup)(Id, Entry*, char*, std::size_t, Entry**), char* Entry::*name)
{
    // If the reentrant lookup fails, needs more than these 16384 bytes or finds no entry, the
    // decimal id is returned, so an unknown owner still shows as a number.
    std::vector<char> buffer(16384);
    Entry entry{};
    Entry* found = nullptr;
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->*name;
    return std::to_string(id);
}

std::string UserName(uid_t uid)
{
    return EntryName<passwd>(uid, ::getpwuid_r, &passwd::pw_name);
}

std::string GroupName(gid_t gid)
{
    return EntryName<group>(gid, ::getgrgid_r, &group::gr_name);
}

// Whether the account of `uid` is a member of `gid` by the group database,
// which a new login reads (a group joined since this session began counts).
bool AccountInGroup(uid_t uid, gid_t gid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    if (found->pw_gid == gid)
        return true;
    // getgrouplist returns -1 when count is too small and sets count to the number needed. The
    // list is therefore grown once and fetched again, and the final resize trims it to the entries
    // actually written.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether this process has `gid` now.
bool SessionInGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    // getgroups(0, nullptr) gives the number of supplementary groups. The second call may return
    // fewer if they changed meanwhile, so only the first got entries are searched.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

} // namespace

PortNodeAccess ReadPortNodeAccess(const std::string& path)
{
    PortNodeAccess access;
    struct stat st {};
    // An empty path or a failed stat leaves known false and every other field at its default, and
    // PermissionAdvice answers that with the plain ask-for-access line.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return access;
    access.known = true;
    access.mode = st.st_mode & 07777u;
    access.owner = UserName(st.st_uid);
    access.group = GroupName(st.st_gid);
    access.ownedByUser = st.st_uid == ::geteuid();
    // Membership is checked twice because the account may be in the group by the database while
    // this process, started earlier, lacks it; PermissionAdvice tells these two cases apart.
    access.userInGroup = AccountInGroup(::geteuid(), st.st_gid);
    access.sessionHasGroup = SessionInGroup(st.st_gid);
    return access;
}

std::string PermissionAdvice(const PortTarget& target, const PortNodeAccess& access)
{
    const std::string& path = target.path;
    if (target.isUsbTower)
        return "No permission to use the USB tower at " + path +
               ". Install the udev rule for the USB tower (" + USB_TOWER_UDEV_RULE +
               " into /etc/udev/rules.d), run \"sudo udevadm control --reload\", then "
               "unplug the tower and plug it in again.";
    const std::string ask = ". Ask whoever looks after this computer for access to it.";
    if (!access.known)
        return "No permission to use " + path + ask;
    // Using a port takes reading and writing: a group or others that may only read cannot.
    constexpr unsigned READ_WRITE_OWNER = 0600;
    constexpr unsigned READ_WRITE_GROUP = 0060;
    constexpr unsigned READ_WRITE_OTHERS = 0006;
    // Both bits must be set: with mode 0640 the group can only read, so groupMay is false.
    const bool groupMay = (access.mode & READ_WRITE_GROUP) == READ_WRITE_GROUP;
    const bool othersMay = (access.mode & READ_WRITE_OTHERS) == READ_WRITE_OTHERS;
    const std::string mode = " (mode " + Octal(access.mode) + ")";
    const std::string node =
        " (owner " + access.owner + ", group " + access.group + ", mode " + Octal(access.mode) + ")";
    // Joining root's group is no advice to give.
    if (groupMay && access.group != "root" && access.group != "0") {
        // Example: mode 0660, group dialout, an account that is a member but a process without the
        // group gives the log-out-and-in line. A non-member gets the usermod line. A member whose
        // process already has the group falls through to the checks below.
        if (access.userInGroup && !access.sessionHasGroup)
            return "No permission to use " + path + node + ". You joined the " + access.group +
                   " group after this session began: log out and in again.";
        if (!access.userInGroup)
            return "No permission to use " + path + node + ". Join the " + access.group +
                   " group (\"sudo usermod -aG " + access.group + " $USER\"), then log out and in again.";
    }
    // An owner locked out by the node's own mode bits can restore access without anyone's help.
    if (access.ownedByUser && (access.mode & READ_WRITE_OWNER) != READ_WRITE_OWNER)
        return "No permission to use " + path + mode +
               ", although it is yours. Give yourself access: \"chmod u+rw " + path + "\".";
    // Neither the group nor others may read and write, as with mode 0600 owned by someone else, so
    // only the owner or a udev rule can open the node up.
    if (!groupMay && !othersMay)
        return "Only its owner, " + access.owner + ", may use " + path + mode +
               ". A udev rule can let a group use it (GROUP=\"dialout\", MODE=\"0660\"); then join that "
               "group.";
    // Reached, for instance, when others may read and write yet the open still failed, when the
    // group is root, or when the user is in the group and this process already has it.
    return "No permission to use " + path + node + ask;
}

std::string PortOpenAdvice(int err, const PortTarget& target, PortAdviceContext context)
{
    const std::string& path = target.path;
    if (err == 0)
        return {};
    // The empty path is tested before the errno, so any nonzero err with no port chosen gives the
    // same line.
    if (path.empty())
        return std::string("No port is chosen. ") + PickPort(context);
    switch (err) {
    case EACCES:
    case EPERM:
        return PermissionAdvice(target, ReadPortNodeAccess(path));
    case EBUSY:
        return path + " is in use by another program (a second ZUMI, nqc, a terminal program). Close that "
                      "program and try again.";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return NoDevice(target, context);
    case ENOTTY:
        return path + " is not a tower or serial device. " + PickPort(context);
    case EINVAL:
        return path +
               " does not take the tower's line settings (2400 baud, odd parity): it is not a tower or " +
               "serial device. " + PickPort(context);
    case EIO:
        return path +
               " does not answer (input/output error). Unplug the tower or its USB adapter, plug it in "
               "again and try once more.";
    case EISDIR:
        return path + " is a folder, not a device. " + PickPort(context);
    case ENOTDIR:
        return "A part of " + path + " is not a folder, so there is no device there. " + PickPort(context);
    case ELOOP:
        return path + " leads round a loop of symbolic links. Check the link. " + PickPort(context);
    case ENAMETOOLONG:
        return std::string("The port name is too long to be a device path. ") + PickPort(context);
    case EROFS:
        return path + " lies on a read-only file system, so it is not a device. " + PickPort(context);
    case ETXTBSY:
    case EFBIG:
    case EOVERFLOW:
        return path + " is a file, not a device. " + PickPort(context);
    case EMFILE:
        return "ZUMI has too many files open to open " + path + ". Quit ZUMI and start it again.";
    case ENFILE:
    case ENOLCK:
    case ENOMEM:
        return "The system is short of resources to open " + path + " (" + std::strerror(err) +
               "). Close some programs and try again.";
    case EINTR:
    case EAGAIN:
        return "Opening " + path + " was interrupted. Try again.";
    default:
        return "Cannot open " + path + ": " + std::strerror(err) + ". " + PickPort(context);
    }
}

std::string PortOpenAdvice(int err, const std::string& portName, PortAdviceContext context)
{
    return PortOpenAdvice(err, ResolvePortName(portName), context);
}

std::string WithPortAdvice(const std::string& text, int err, const PortTarget& target,
                           PortAdviceContext context)
{
    const std::string advice = PortOpenAdvice(err, target, context);
    return advice.empty() ? text : text + "\n" + advice;
}

std::string WithPortAdvice(const std::string& text, int err, const std::string& portName,
                           PortAdviceContext context)
{
    return WithPortAdvice(text, err, ResolvePortName(portName), context);
}
