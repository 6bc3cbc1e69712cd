#pragma once

#include "BrickClock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// The line between the host and the brick. Without pacing every byte is
// through at once. With pacing (--pace) it is the serial tower's wire at
// 2400 baud: each byte, either way, takes WIRE_SECONDS_PER_BYTE, one after
// the other in the order they are put on it, so the brick sees a request
// only once its last byte has crossed, and its reply reaches the host byte
// by byte after that. The serial tower echoes each byte the host sends as it
// crosses; the USB tower does not.
//
// What waits for the paced wire is bounded. The host's bytes wait in a
// serial port's transmit buffer (HOST_BUFFER); while it is full the caller
// reads no more from the host, who then waits as at a real port. The frames
// the brick's program sends take the wire only when it is free: requests
// and replies wait behind one of them at most. Those that find the wire
// busy wait, BRICK_FRAMES at most; a newer frame pushes the oldest out, and
// the frames pushed out are counted. Pure: the caller gives every time. One
// thread.
class CWireQueue {
public:
    // A serial port's transmit buffer: the host's bytes that may wait for the wire.
    static constexpr std::size_t HOST_BUFFER = 4096;
    // The brick's own frames that may wait for the wire, about a third of a second of it.
    static constexpr std::size_t BRICK_FRAMES = 8;

    // Bytes the host wrote, all read at `read`.
    struct Arrival {
        BrickTime read = 0;
        std::vector<std::uint8_t> bytes;
    };

    CWireQueue(bool paced, bool echo) : m_paced(paced), m_echo(echo) {}

    // The host wrote `size` bytes, read from the terminal at `t`.
    void FromHost(const std::uint8_t* data, std::size_t size, BrickTime t);
    // How many bytes of the host's the wire takes now: 0 while HOST_BUFFER
    // bytes wait to cross.
    std::size_t HostRoom() const;
    // The brick answers with `bytes` at `t`: they follow what is on the wire.
    void ToHost(const std::vector<std::uint8_t>& bytes, BrickTime t);
    // The brick's program sends `frame` at `t`: it takes the wire at once
    // when it is free, else it waits until it is, or until a newer frame
    // pushes it out. Give the replies of `t` first, so that they go first.
    void BrickSends(const std::vector<std::uint8_t>& frame, BrickTime t);
    // The brick's frames pushed out since the last call.
    std::size_t TakeDropped() { return std::exchange(m_dropped, 0); }

    // The host's bytes that have crossed by `now`, grouped by read time.
    std::vector<Arrival> TakeArrived(BrickTime now);
    // The bytes due at the host by `now` (echo and the brick's), in order.
    // The brick's waiting frames take the wire here too, once it is free:
    // call it after the replies of `now` are given, so that they go first.
    std::vector<std::uint8_t> TakeOutgoing(BrickTime now);
    // When the next byte is due either way, or BRICK_NEVER.
    BrickTime NextDue() const;

private:
    struct Byte {
        BrickTime due;
        BrickTime read;
        std::uint8_t value;
    };
    struct Frame {
        BrickTime sent;
        std::vector<std::uint8_t> bytes;
    };
    BrickTime Cross(BrickTime t);
    void StartBrickFrames(BrickTime now);

    bool m_paced;
    bool m_echo;
    BrickTime m_freeAt = 0; // when the wire has carried what is on it
    std::deque<Byte> m_in;
    std::deque<Byte> m_out;
    std::deque<Frame> m_brick; // the brick's own frames, not yet on the wire
    std::size_t m_dropped = 0;
};
