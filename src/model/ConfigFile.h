#pragma once

#include <streambuf>
#include <string>

// Reading a configuration file, on a POSIX descriptor so that every failure
// is seen: a read error surfaces as an exception from the stream buffer.
// Saving goes through ReplaceFileContents (platform/AtomicFile.h).

// A read-only stream buffer over a file. Owns the descriptor. A failing
// read() throws std::ios_base::failure (the stream readers turn it into -1).
class CFileReadBuf : public std::streambuf {
public:
    // Opens `path` for reading; IsOpen() tells whether that worked.
    explicit CFileReadBuf(const std::string& path);
    ~CFileReadBuf() override;
    CFileReadBuf(const CFileReadBuf&) = delete;
    CFileReadBuf& operator=(const CFileReadBuf&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

protected:
    int_type underflow() override;

private:
    int m_fd = -1;
    char m_buffer[16 * 1024];
};
