#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CSerialPort;

// The tower as a download sees it: bytes out, bytes in, each with a deadline
// that no call waits past. The real ones are CTowerPort (a port of its own)
// and the link's port lent to a download (CRCXComm::LendPort); tests use a
// scripted brick. One thread at a time uses a port (the download's thread);
// none of the calls takes a lock that a poll thread could be waiting for.
class IRCXPort {
public:
    using Clock = std::chrono::steady_clock;
    enum class Io { Done, TimedOut, Failed };

    virtual ~IRCXPort() = default;

    // Whether the tower echoes every byte it sends into its input (the
    // serial tower does; the USB tower does not).
    virtual bool Echoes() const = 0;
    // Writes all `size` bytes, waiting for room but never past `deadline`.
    virtual Io Write(const std::uint8_t* data, std::size_t size, Clock::time_point deadline) = 0;
    // Reads what has arrived, at least one byte and at most `capacity`, into
    // `out`; waits for the first one until `deadline`. `got` is the count
    // (0 unless Done).
    virtual Io Read(std::uint8_t* out, std::size_t capacity, std::size_t& got,
                    Clock::time_point deadline) = 0;
    // Drops the bytes that have arrived and were not read.
    virtual void DiscardInput() = 0;
    // The errno behind the last Failed, 0 when there is none to tell.
    virtual int LastError() const = 0;
};

// A tower port of its own, opened by a port name as the link opens one
// (COM1, USB1, a path: platform/PortName.h) and set up the same way: the
// serial line for a serial tower, nothing for the USB tower. Closed by its
// destructor. One thread at a time.
class CTowerPort : public IRCXPort {
public:
    CTowerPort();
    // A port opened and set up already (the link's, lent); `echoes` says
    // whether it is the serial tower.
    CTowerPort(std::unique_ptr<CSerialPort> port, bool echoes);
    ~CTowerPort() override;
    CTowerPort(const CTowerPort&) = delete;
    CTowerPort& operator=(const CTowerPort&) = delete;

    // Opens the tower that `name` leads to. False when it cannot be opened
    // or refuses the line settings; LastError() then says why.
    bool Open(const std::string& name);

    bool Echoes() const override { return m_bEchoes; }
    Io Write(const std::uint8_t* data, std::size_t size, Clock::time_point deadline) override;
    Io Read(std::uint8_t* out, std::size_t capacity, std::size_t& got, Clock::time_point deadline) override;
    void DiscardInput() override;
    int LastError() const override { return m_nLastError; }

protected:
    // Hands the port over, for whoever lent it (from a destructor): nothing
    // may use this tower port afterwards.
    std::unique_ptr<CSerialPort> TakePort();

private:
    std::unique_ptr<CSerialPort> m_pPort;
    bool m_bEchoes = true;
    int m_nLastError = 0;
};

// Opens the tower named `name` for a download: the port, or null with the
// text to show in `error` ("Unable to open communication port COM1", and on
// a second line why and what to do: platform/PortAdvice.h). Any thread.
std::unique_ptr<IRCXPort> OpenTowerPort(const std::string& name, std::string& error);
