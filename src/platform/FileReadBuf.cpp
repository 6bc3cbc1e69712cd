#include "platform/FileReadBuf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ios>
#include <utility>

CFileReadBuf::CFileReadBuf(const std::string& path)
{
    // Opened without blocking so that a FIFO without a writer cannot hang
    // the caller; reads block as usual afterwards.
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd >= 0) {
        const int flags = fcntl(m_fd, F_GETFL);
        if (flags != -1)
            fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    setg(m_buffer, m_buffer, m_buffer);
}

CFileReadBuf::~CFileReadBuf()
{
    if (m_fd >= 0)
        close(m_fd);
}

CFileReadBuf::int_type CFileReadBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (m_fd < 0)
        return traits_type::eof();
    ssize_t got;
    do {
        got = read(m_fd, m_buffer, sizeof m_buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        throw std::ios_base::failure("file read failed");
    if (got == 0)
        return traits_type::eof();
    setg(m_buffer, m_buffer, m_buffer + got);
    return traits_type::to_int_type(*gptr());
}

bool ReadFileBytes(const std::string& path, std::size_t maxSize, std::string& out, std::string& error)
{
    CFileReadBuf buffer(path);
    if (!buffer.IsOpen()) {
        error = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    std::string bytes;
    try {
        for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
            if (bytes.size() == maxSize) {
                error = "larger than " + std::to_string(maxSize) + " bytes";
                return false;
            }
            bytes.push_back(static_cast<char>(c));
        }
    } catch (const std::ios_base::failure&) {
        error = "cannot read it";
        return false;
    }
    out = std::move(bytes);
    return true;
}
