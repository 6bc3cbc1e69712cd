#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>

namespace {

// Restores errno on leaving a scope, so clean-up does not hide the cause.
class CKeepErrno {
public:
    CKeepErrno() : m_saved(errno) {}
    ~CKeepErrno() { errno = m_saved; }

private:
    int m_saved;
};

std::string DirName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Follows symlinks until a path that is no link (or does not exist yet), so
// the save goes to the file the link points at and the link stays as it is.
bool ResolveTarget(std::string path, std::string& target)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            target = path; // a new file, or the missing end of a dangling link
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), &link[0], link.size());
        if (length < 0)
            return false;
        if (static_cast<std::size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG; // the link changed under us; give up rather than guess
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        path = (!link.empty() && link[0] == '/') ? link : DirName(path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

bool WriteAll(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// Creates a new, empty, hidden file in `folder` with a short name, so that it
// fits wherever the target's name fits (the target may use all 255 bytes).
int CreateTemporary(const std::string& folder, std::string& tempPath)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::minstd_rand random(seed() ^ static_cast<unsigned>(getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/.zumi-";
        for (int i = 0; i < 8; ++i)
            tempPath += LETTERS[random() % (sizeof LETTERS - 1)];
        // 0666 as any new file: the user's umask decides.
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A sticky folder (such as /tmp) lets only the owner of the file or of the
// folder replace a file in it (or one who may act as any owner; this does not
// count on that). Writing the file stays allowed to whoever may write it.
bool StickyRefusesRename(const std::string& folder, const struct stat& old)
{
    struct stat dir;
    if (stat(folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0)
        return false;
    const uid_t me = geteuid();
    return me != old.st_uid && me != dir.st_uid;
}

// Gives the new file the old one's owner and group, where they differ.
// Only root may give a file away, and others may only pick a group they
// are in; false when that is refused.
bool TakeOwner(int fd, const struct stat& old)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    return fchown(fd, old.st_uid, old.st_gid) == 0;
}

// A new file does not fit: the disk or the user's quota is full, of space or
// of inodes. A plain write over the old bytes may still fit.
bool NoRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// Reads the whole file, from its start, into `bytes`.
bool ReadAll(int fd, std::string& bytes)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

// Overwrites the target itself, where a new file cannot take its place (see
// the header). The bytes are complete in memory before anything is touched,
// the space is claimed before the first byte is overwritten, and on a failure
// the old contents are written back. A file that the user may write but not
// read (such as 0220) is written as a plain write would: its old bytes cannot
// be read, so a failure cannot put them back.
bool WriteInPlace(const std::string& target, const std::string& bytes)
{
    int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    const bool readable = fd >= 0 || errno != EACCES;
    if (!readable)
        fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    std::string old;
    struct stat st {};
    if (readable ? !ReadAll(fd, old) : fstat(fd, &st) != 0) {
        CKeepErrno keep;
        close(fd);
        return false;
    }
    const off_t oldSize = readable ? static_cast<off_t>(old.size()) : st.st_size;
    if (static_cast<off_t>(bytes.size()) > oldSize &&
        fallocate(fd, 0, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        CKeepErrno keep;
        close(fd);
        return false;
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size(), 0) &&
              ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
    if (!ok && readable) {
        CKeepErrno keep;
        if (WriteAll(fd, old.data(), old.size(), 0))
            (void)!ftruncate(fd, static_cast<off_t>(old.size()));
        fsync(fd);
    }
    if (close(fd) != 0)
        ok = false;
    return ok;
}

// Fills `out` from one of the extended-attribute calls, which give the size
// they need when asked with no buffer, and ERANGE when it grew in between.
template <typename Query> bool ReadSized(Query query, std::string& out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = query(nullptr, 0);
        if (size <= 0) {
            out.clear();
            return size == 0;
        }
        out.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = query(&out[0], out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

using Attributes = std::map<std::string, std::string>;

// A file's extended attributes, its ACL (system.posix_acl_access) included,
// through `list` and `get` (the path's calls or the open file's). Those of
// the security modules are left out: SELinux and Smack label a new file by
// their policy, IMA and EVM hash its contents, and a write drops file
// capabilities. A file system that keeps no attributes has none.
template <typename List, typename Get> bool ReadAttributes(List list, Get get, Attributes& out)
{
    std::string names;
    if (!ReadSized(list, names))
        return errno == ENOTSUP;
    for (std::size_t at = 0; at < names.size();) { // each name ends in '\0'
        const std::size_t end = std::min(names.find('\0', at), names.size());
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name.compare(0, 9, "security.") == 0)
            continue;
        std::string value;
        if (ReadSized([&](char* buffer, std::size_t size) { return get(name.c_str(), buffer, size); }, value))
            out[name] = value;
        else if (errno != ENODATA) // ENODATA: taken off in between
            return false;
    }
    return true;
}

// Gives the new file `fd` the extended attributes of `target`, and takes off
// those it has that the target has not (an ACL inherited from the folder's
// default ACL). False where one cannot be read (a user attribute of a file
// the user may not read), set or taken off (a file system that keeps none).
bool CopyAttributes(const std::string& target, int fd)
{
    Attributes old, now;
    const bool read =
        ReadAttributes(
            [&](char* buffer, std::size_t size) { return listxattr(target.c_str(), buffer, size); },
            [&](const char* name, char* buffer, std::size_t size) {
                return getxattr(target.c_str(), name, buffer, size);
            },
            old) &&
        ReadAttributes([&](char* buffer, std::size_t size) { return flistxattr(fd, buffer, size); },
                       [&](const char* name, char* buffer, std::size_t size) {
                           return fgetxattr(fd, name, buffer, size);
                       },
                       now);
    if (!read)
        return false;
    for (const auto& [name, value] : old) {
        const auto there = now.find(name);
        if ((there == now.end() || there->second != value) &&
            fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    for (const auto& entry : now)
        if (old.count(entry.first) == 0 && fremovexattr(fd, entry.first.c_str()) != 0)
            return false;
    return true;
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd); // makes the rename itself durable; the data is safe either way
        close(fd);
    }
}

} // namespace

bool ReplaceFileContents(const std::string& path, const std::string& bytes)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string target;
    if (!ResolveTarget(path, target))
        return false;
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists && !S_ISREG(old.st_mode)) {
        // A folder, device or FIFO is no configuration file; renaming over a
        // device node or writing into a FIFO would do harm or hang.
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false; // a file that the user may not write stays as it is, rename or not
    if (exists && (old.st_nlink > 1 || StickyRefusesRename(DirName(target), old)))
        return WriteInPlace(target, bytes);

    std::string tempPath;
    const int fd = CreateTemporary(DirName(target), tempPath);
    if (fd < 0) {
        // The folder refuses new files, or has no room or no inode for one;
        // the file is writable (above).
        if (exists && (errno == EACCES || errno == EROFS || errno == EPERM || NoRoom(errno)))
            return WriteInPlace(target, bytes);
        return false;
    }
    // The mode while the new file is still ours, then the owner, then the
    // extended attributes and the ACL. A change of owner clears set-id bits
    // and an ACL sets the mode bits: the mode once more puts back the old.
    const mode_t mode = old.st_mode & 07777;
    if (exists && (fchmod(fd, mode) != 0 || !TakeOwner(fd, old) || !CopyAttributes(target, fd) ||
                   fchmod(fd, mode) != 0)) {
        // Another user's file (or a group we are not in): a new file would
        // hand it to us, and the group would lose its write access. Or
        // attributes that the new file cannot get: it would lose them, and
        // with its ACL the access that the ACL keeps from the group.
        close(fd);
        unlink(tempPath.c_str());
        return WriteInPlace(target, bytes);
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size(), 0) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(tempPath.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(tempPath.c_str());
        // Writing the file itself is allowed (checked above), where a new
        // file does not fit although the old bytes' room may take the new
        // ones, the rename is refused beyond what StickyRefusesRename
        // foresaw (EPERM), or the target is a mount point of its own, a
        // file bind-mounted there (EBUSY).
        if (exists && (NoRoom(error) || error == EPERM || error == EBUSY))
            return WriteInPlace(target, bytes);
        errno = error;
        return false;
    }
    SyncFolder(DirName(target));
    return true;
}
