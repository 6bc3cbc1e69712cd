#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace zumi_test {

Pty::Pty()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("ptsname_r failed");
    m_slavePath = name;
}

Pty::~Pty()
{
    if (m_filler >= 0)
        ::close(m_filler);
    CloseMaster();
}

void Pty::CloseMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

std::vector<std::uint8_t> Pty::Read(std::size_t count, std::chrono::milliseconds timeout)
{
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && m_master >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        std::uint8_t buf[4096];
        const std::size_t want = std::min(sizeof buf, count - out.size());
        const ssize_t n = ::read(m_master, buf, want);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

std::vector<std::uint8_t> Pty::ReadAll(std::chrono::milliseconds quiet)
{
    std::vector<std::uint8_t> out;
    while (m_master >= 0) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            break;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool Pty::OpenFiller()
{
    if (m_filler < 0)
        m_filler = ::open(m_slavePath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return m_filler >= 0;
}

std::size_t Pty::FillUntilFull()
{
    if (m_filler < 0)
        return 0;
    const std::vector<std::uint8_t> junk(4096, 0x20);
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = ::write(m_filler, junk.data(), junk.size());
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
            continue;
        }
        pollfd p{m_filler, POLLOUT, 0};
        if (::poll(&p, 1, 200) <= 0)
            break;
    }
    ::close(m_filler);
    m_filler = -1;
    return filled;
}

std::vector<std::uint8_t> ExpectedFrame(std::uint8_t m)
{
    const std::uint8_t sum = static_cast<std::uint8_t>(0xF7 + m);
    return {0x55,
            0xFF,
            0x00,
            0xF7,
            0x08,
            m,
            static_cast<std::uint8_t>(0xFF - m),
            sum,
            static_cast<std::uint8_t>(0xFF - sum)};
}

std::vector<std::uint8_t> ExpectedFrames(std::initializer_list<std::uint8_t> messages)
{
    std::vector<std::uint8_t> out;
    for (std::uint8_t m : messages) {
        const std::vector<std::uint8_t> f = ExpectedFrame(m);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

} // namespace zumi_test
