#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// Creates a new, empty file next to the target, named after it and hidden.
int CreateTemporary(const std::string& target, std::string& tempPath)
{
    std::minstd_rand random(
        static_cast<unsigned>(getpid()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::string stem = DirName(target) + "/." + BaseName(target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = stem + std::to_string(random() % 1000000000u) + ".tmp";
        // 0666 as any new file: the user's umask decides.
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Overwrites the target itself. Used only where a new file cannot take its
// place: the folder refuses new files while the target is writable, or the
// target has further hard links that a rename would split off from the new
// contents. The bytes are complete in memory before anything is touched, the
// space is claimed before the first byte is overwritten, and on a failure the
// old contents are written back.
bool WriteInPlace(const std::string& target, const std::string& bytes)
{
    const int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    std::string old;
    bool haveOld = true;
    char chunk[4096];
    for (;;) {
        const ssize_t got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(old.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            haveOld = false;
            break;
        }
        if (got == 0)
            break;
        old.append(chunk, static_cast<std::size_t>(got));
    }
    if (!haveOld) {
        CKeepErrno keep;
        close(fd);
        return false;
    }
    if (bytes.size() > old.size() && fallocate(fd, 0, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        CKeepErrno keep;
        close(fd);
        return false;
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size(), 0) &&
              ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
    if (!ok) {
        CKeepErrno keep;
        if (WriteAll(fd, old.data(), old.size(), 0))
            (void)!ftruncate(fd, static_cast<off_t>(old.size()));
        fsync(fd);
    }
    if (close(fd) != 0)
        ok = false;
    return ok;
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
    struct stat old;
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
    if (exists && old.st_nlink > 1)
        return WriteInPlace(target, bytes);

    std::string tempPath;
    const int fd = CreateTemporary(target, tempPath);
    if (fd < 0) {
        if (exists && (errno == EACCES || errno == EROFS || errno == EPERM))
            return WriteInPlace(target, bytes); // the folder refuses new files; the file is writable (above)
        return false;
    }
    bool ok = true;
    if (exists) {
        // Owner and group first: a change of owner clears set-id bits that the
        // mode then restores. Only root may give a file away; others keep
        // what they can.
        (void)!fchown(fd, old.st_uid, old.st_gid);
        if (fchmod(fd, old.st_mode & 07777) != 0)
            ok = false;
    }
    ok = ok && WriteAll(fd, bytes.data(), bytes.size(), 0) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    ok = ok && rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        CKeepErrno keep;
        unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(DirName(target));
    return true;
}
