#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up, never negative.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// Unix98 pty slaves (/dev/pts/N) live on majors 136..143.
bool IsPtySlave(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// Sets or clears one modem line. A pty refuses with ENOTTY/EINVAL; so be it.
void SetModemLine(int fd, int line, bool on)
{
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// True when the port holds `wanted`, ignoring the bits in `cflagIgnored`.
bool SameSettings(const termios& wanted, const termios& got, tcflag_t cflagIgnored)
{
    return wanted.c_iflag == got.c_iflag && wanted.c_oflag == got.c_oflag && wanted.c_lflag == got.c_lflag &&
           (wanted.c_cflag & ~cflagIgnored) == (got.c_cflag & ~cflagIgnored) &&
           cfgetispeed(&wanted) == cfgetispeed(&got) && cfgetospeed(&wanted) == cfgetospeed(&got) &&
           wanted.c_cc[VMIN] == got.c_cc[VMIN] && wanted.c_cc[VTIME] == got.c_cc[VTIME];
}

} // namespace

bool IsDeviceGoneError(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == ESHUTDOWN;
}

termios MakeTowerTermios(const termios& current)
{
    termios t = current;
    cfmakeraw(&t);
    // Raw through and through: no line editing, no output processing, no
    // software flow control. Input parity checking stays as the port had it.
    t.c_iflag = current.c_iflag & INPCK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // 8 data bits, odd parity (not mark or space), one stop bit, the modem
    // lines ignored, the receiver on, no hardware flow control.
    t.c_cflag &= ~(CSIZE | CSTOPB | CRTSCTS | CMSPAR | CIBAUD);
    t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    // A read returns at once with whatever has arrived.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    return t;
}

CSerialPort::~CSerialPort()
{
    Close();
}

bool CSerialPort::Open(const std::string& path)
{
    Close();
    // A name with a NUL in it would open whatever the part before the NUL
    // names: not the port the user asked for.
    if (path.find('\0') != std::string::npos) {
        m_lastError = ENOENT;
        return false;
    }
    // Non-blocking, so that neither the open nor any later write can hang on
    // a modem line or a full queue; every write is bounded by poll() instead.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    // TIOCEXCL keeps other users out of a tty (not root, and not a plain
    // device node: ENOTTY there is fine); the flock keeps everyone out who
    // asks the same way, root included.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        m_lastError = errno;
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_lastError = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_lastError = 0;
    return true;
}

bool CSerialPort::ApplyTermios(const termios& wanted)
{
    if (::tcsetattr(m_fd, TCSANOW, &wanted) == 0)
        return true;
    const int err = errno;
    // glibc reads the settings back and reports EINVAL when the kernel dropped
    // the parity or size bits. A pty always drops them (it has no wire), so
    // there the rest of the settings is what counts; a real UART that drops
    // parity has failed.
    if (err == EINVAL && IsPtySlave(m_fd)) {
        termios got{};
        if (::tcgetattr(m_fd, &got) == 0 && SameSettings(wanted, got, CSIZE | PARENB | PARODD))
            return true;
    }
    m_lastError = err;
    return false;
}

bool CSerialPort::SetupTowerLine()
{
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    termios current{};
    if (::tcgetattr(m_fd, &current) != 0) {
        m_lastError = errno;
        return false;
    }
    if (!ApplyTermios(MakeTowerTermios(current)))
        return false;
    ::tcflush(m_fd, TCIOFLUSH);
    SetModemLine(m_fd, TIOCM_DTR, true);
    SetModemLine(m_fd, TIOCM_RTS, false);
    return true;
}

CSerialPort::WriteResult CSerialPort::Write(const std::uint8_t* data, std::size_t size,
                                            Clock::time_point deadline)
{
    if (m_fd < 0)
        return Fail(EBADF);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail(errno);
        const int wait = MillisecondsLeft(deadline);
        if (wait == 0)
            return WriteResult::TimedOut;
        pollfd p{m_fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR)
            return Fail(errno);
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT))
            return Fail((p.revents & POLLNVAL) ? EBADF : EIO);
    }
    return WaitDrained(deadline);
}

CSerialPort::WriteResult CSerialPort::Fail(int err)
{
    m_lastError = err;
    return IsDeviceGoneError(err) ? WriteResult::Gone : WriteResult::Failed;
}

CSerialPort::WriteResult CSerialPort::WaitDrained(Clock::time_point deadline)
{
    // tcdrain() could wait forever on a stuck port (and returns at once on a
    // pty), so watch the output queue ourselves until it is empty or time is up.
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return WriteResult::Done; // empty, or a node without a queue to ask
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return WriteResult::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 2 ? left : 2));
    }
}

CSerialPort::ReadResult CSerialPort::Read(std::uint8_t* out, std::size_t capacity, std::size_t& got,
                                          Clock::time_point deadline)
{
    got = 0;
    if (m_fd < 0) {
        m_lastError = EBADF;
        return ReadResult::Failed;
    }
    if (capacity == 0)
        return ReadResult::TimedOut;
    bool hungUp = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, out, capacity);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return ReadResult::Data;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_lastError = errno;
            return ReadResult::Failed;
        }
        // Nothing there. A raw tty (reads return at once) says so with 0, a
        // non-blocking node with EAGAIN; only poll() tells a hang-up.
        if (hungUp) {
            m_lastError = EIO;
            return ReadResult::Failed;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            m_lastError = errno;
            return ReadResult::Failed;
        }
        if (r == 0)
            return ReadResult::TimedOut;
        // Readable; after a hang-up read once more for what is still queued.
        hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

void CSerialPort::DiscardInput()
{
    if (m_fd < 0)
        return;
    // The queue the kernel keeps; a node that is not a tty (the USB tower)
    // refuses, and what it holds is read away below.
    ::tcflush(m_fd, TCIFLUSH);
    std::uint8_t sink[256];
    for (int i = 0; i < 64; ++i) { // at most 16 KB: never a loop without end
        const ssize_t n = ::read(m_fd, sink, sizeof sink);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

void CSerialPort::Close()
{
    if (m_fd < 0)
        return;
    // A UART has sent every frame by now (each write drains), so the purge
    // only drops the tower's echo. On a pty the frames still wait for the
    // master to read them; dropping them would lose the last message.
    ::tcflush(m_fd, IsPtySlave(m_fd) ? TCIFLUSH : TCIOFLUSH);
    SetModemLine(m_fd, TIOCM_DTR, false);
    // The exclusive flag outlives our descriptor while the device stays
    // alive (a pty whose master is open), so clear it before closing.
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
}
