#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zumi_test {

// A pseudo-terminal standing in for the tower: the link opens SlavePath(),
// the test reads what arrives at the master.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }

    // Reads until `count` bytes have arrived or `timeout` has passed.
    std::vector<std::uint8_t> Read(std::size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // Reads whatever arrives until the line has been quiet for `quiet`.
    std::vector<std::uint8_t> ReadAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
    // Closes the master: the slave then reports EIO.
    void CloseMaster();

    // A stuck tower in two steps. OpenFiller() opens a writer of the test's
    // own on the slave; call it before the code under test claims the port
    // exclusively. FillUntilFull() then writes through it until the master's
    // buffer stays full (the kernel moves bytes to the master in the
    // background, which can make room again for a moment), closes it, and
    // returns the byte count written.
    bool OpenFiller();
    std::size_t FillUntilFull();

private:
    int m_master = -1;
    int m_filler = -1;
    std::string m_slavePath;
};

// The 9-byte set-message frame for `message`, written out by hand for tests.
std::vector<std::uint8_t> ExpectedFrame(std::uint8_t message);
// The frames of `messages`, one after the other.
std::vector<std::uint8_t> ExpectedFrames(std::initializer_list<std::uint8_t> messages);

} // namespace zumi_test
