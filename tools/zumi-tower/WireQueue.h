#pragma once

#include "BrickClock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The line between the host and the brick. Without pacing every byte is
// through at once. With pacing (--pace) it is the serial tower's wire at
// 2400 baud: each byte, either way, takes WIRE_SECONDS_PER_BYTE, one after
// the other in the order they are put on it, so the brick sees a request
// only once its last byte has crossed, and its reply reaches the host byte
// by byte after that. The serial tower echoes each byte the host sends as it
// crosses; the USB tower does not. Pure: the caller gives every time. One
// thread.
class CWireQueue {
public:
    // Bytes the host wrote, all read at `read`.
    struct Arrival {
        BrickTime read = 0;
        std::vector<std::uint8_t> bytes;
    };

    CWireQueue(bool paced, bool echo) : m_paced(paced), m_echo(echo) {}

    // The host wrote `size` bytes, read from the terminal at `t`.
    void FromHost(const std::uint8_t* data, std::size_t size, BrickTime t);
    // The brick sends `bytes` at `t`.
    void ToHost(const std::vector<std::uint8_t>& bytes, BrickTime t);

    // The host's bytes that have crossed by `now`, grouped by read time.
    std::vector<Arrival> TakeArrived(BrickTime now);
    // The bytes due at the host by `now` (echo and the brick's), in order.
    std::vector<std::uint8_t> TakeOutgoing(BrickTime now);
    // When the next byte is due either way, or BRICK_NEVER.
    BrickTime NextDue() const;

private:
    struct Byte {
        BrickTime due;
        BrickTime read;
        std::uint8_t value;
    };
    BrickTime Cross(BrickTime t);

    bool m_paced;
    bool m_echo;
    BrickTime m_freeAt = 0; // when the wire has carried what is on it
    std::deque<Byte> m_in;
    std::deque<Byte> m_out;
};
