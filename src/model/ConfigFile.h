#pragma once

#include <streambuf>
#include <string>

// File access for the configuration files, on POSIX descriptors so that
// every failure is seen: a read error surfaces as an exception from the
// stream buffer, a write error as a false result.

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

// Replaces the contents of the file at `path` with `bytes` so that the old
// contents survive any failure: the bytes go to a new file in the same
// folder, are flushed to the disk and then renamed over the target. An
// existing target keeps its mode (and owner and group where allowed); a
// symlink is followed, so the link stays a link and the file it points at
// gets the bytes. Returns false on any failure, with the old file intact.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);
