#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The tower's line settings built from the port's current ones: raw mode,
// 2400 baud both ways, 8 data bits, odd parity, one stop bit, the modem lines
// ignored (CLOCAL), the receiver on, no hardware or software flow control,
// reads return at once. Input parity checking (INPCK) keeps the value the
// port reported. Pure: touches no device.
termios MakeTowerTermios(const termios& current);

// Whether a write's or a read's errno means that the device itself is gone:
// a tty whose other end hung up (EIO; a pty whose master closed), a node
// whose driver lost its hardware (ENXIO, ENODEV; the USB tower pulled out)
// or a device being shut down (ESHUTDOWN). Pure.
bool IsDeviceGoneError(int err);

// One serial device or tower node, opened exclusively, written and read
// with bounded waits: no call waits past the deadline it is given, whatever
// the device does. Not thread-safe: the owner serialises the calls.
class CSerialPort {
public:
    // Gone: the device is no longer there (IsDeviceGoneError); Failed: any
    // other error. LastError() holds the errno of both.
    enum class WriteResult { Done, TimedOut, Failed, Gone };
    enum class ReadResult { Data, TimedOut, Failed };

    CSerialPort() = default;
    ~CSerialPort(); // closes
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens `path` for reading and writing without becoming its controlling
    // terminal and without waiting on a modem line; then claims it
    // exclusively (TIOCEXCL for ttys, an flock for everyone, root included).
    // False on failure, with the reason in LastError(): the open's errno, or
    // EBUSY when someone else holds the port.
    bool Open(const std::string& path);

    // Serial set-up for the tower: applies MakeTowerTermios and checks that
    // the port took it, then purges both queues, DTR on, RTS off. False when
    // the port refuses the line settings (not a tty, or the settings did not
    // stick); LastError() then holds the errno. Modem-line refusals are ignored.
    bool SetupTowerLine();

    // Writes all `size` bytes, waiting for the port to take them and then for
    // the output queue to drain, but never past `deadline`. A port that hangs
    // up while it is waited on counts as gone, with EIO; a closed port fails
    // with EBADF.
    WriteResult Write(const std::uint8_t* data, std::size_t size,
                      std::chrono::steady_clock::time_point deadline);

    // Reads what has arrived, at most `capacity` bytes, into `out`, and sets
    // `got` to the count. Returns Data as soon as at least one byte is there;
    // with none it waits for one until `deadline` and then returns TimedOut
    // (a deadline already past only takes what is there). Failed when the
    // device has gone (EIO, a hang-up: a tower unplugged, a pty whose master
    // closed) or the port is closed; LastError() then holds the errno (EIO
    // for a hang-up). `got` is 0 unless the result is Data.
    ReadResult Read(std::uint8_t* out, std::size_t capacity, std::size_t& got,
                    std::chrono::steady_clock::time_point deadline);

    // Drops the bytes that have arrived and not been read (the tower's echo,
    // a late reply), without waiting. Does nothing when closed.
    void DiscardInput();

    // Purges both queues, DTR off, clears the exclusive flag, closes. Errors
    // are ignored. Does nothing when closed.
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int LastError() const { return m_lastError; }

private:
    bool ApplyTermios(const termios& wanted);
    WriteResult WaitDrained(std::chrono::steady_clock::time_point deadline);
    // Keeps `err` in m_lastError and sorts it: Gone or Failed.
    WriteResult Fail(int err);

    int m_fd = -1;
    int m_lastError = 0;
};
