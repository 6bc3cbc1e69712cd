#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

// Reading a file as a stream buffer, on a POSIX descriptor so that every
// failure is seen: a read error surfaces as an exception, not as a short
// file. Writing a file goes through ReplaceFileContents (platform/AtomicFile.h).

// A read-only stream buffer over a file; owns the descriptor.
// - The open does not block: a FIFO without a writer cannot hang the caller
//   (it reads as empty). Reads block as usual afterwards.
// - Reading is bounded by the reader: each refill reads at most one buffer
//   (16 KiB), and only when the reader asks for the next byte, so a reader
//   that stops early never pulls in the rest of a huge file or of a device
//   that never ends.
// - A failing read() throws std::ios_base::failure; a missing or unreadable
//   file leaves IsOpen() false and reads as empty.
// One thread at a time, as any stream buffer.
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

// Reads the whole file at `path` into `out` through CFileReadBuf, refusing a
// file larger than `maxSize` bytes without reading the rest of it. On failure
// returns false and says why in `error`: "cannot open it: No such file or
// directory", "larger than 1048576 bytes", "cannot read it". Any thread.
bool ReadFileBytes(const std::string& path, std::size_t maxSize, std::string& out, std::string& error);
