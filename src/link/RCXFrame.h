#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// RCX infrared framing: the header 55 FF 00, then the opcode and each
// parameter, each followed by its bitwise complement, then the checksum (the
// low 8 bits of the sum of opcode and parameters) and its complement. Every
// packet of the protocol is framed so, set-message frames, the host's other
// requests and the brick's replies alike (link/RCXPacket.h knows those).
// Pure functions and plain classes: a decoder is used by one thread at a time.

inline constexpr std::size_t RCX_FRAME_SIZE = 9;             // a set-message frame
inline constexpr std::uint8_t RCX_OP_SET_MESSAGE = 0xF7;     // set message, one parameter
inline constexpr std::uint8_t RCX_OP_SET_MESSAGE_ALT = 0xFF; // the same with the toggle bit

// Writes the set-message frame for message `m` into `out`. No allocation.
void EncodeFrame(std::uint8_t m, std::uint8_t out[RCX_FRAME_SIZE]);

// Writes the frame of any packet into `out`, which has room for its
// 7 + 2 * `paramCount` bytes; returns that size. No allocation.
std::size_t EncodePacketInto(std::uint8_t opcode, const std::uint8_t* params, std::size_t paramCount,
                             std::uint8_t* out);

// One frame found by the decoder.
struct RCXFrameEvent {
    bool good = false;
    std::uint8_t opcode = 0;          // valid for good frames, and bad ones that got that far
    std::vector<std::uint8_t> params; // the command's parameters (good frames)
    std::vector<std::uint8_t> raw;    // the frame's bytes as received, header included

    // The message of a set-message frame (its first parameter), 0 otherwise.
    std::uint8_t Message() const { return params.empty() ? 0 : params[0]; }
};

// Streaming decoder: feed bytes in any chunking. Bytes outside a frame are
// skipped until the next 55 FF 00 header. Once a header has been seen, the
// frame ends either good (every complement and the checksum right) or bad (the
// first wrong byte ends it, or the opcode is not known); after a bad frame the
// search for a header restarts at the byte after the bad frame's first byte,
// so a frame that begins inside a broken one is still found.
class CRCXFrameDecoder {
public:
    // Parameter count of an opcode, or -1 when the decoder does not know it.
    using ParamCountFn = int (*)(std::uint8_t opcode);
    // Parameter count of a packet, asked again after the opcode and after each
    // parameter (`have` of them are known, in `params`): the whole count, which
    // may depend on the parameters seen (a download block carries its length),
    // or -1 when the opcode is not known or the parameters make no sense. A
    // count below `have` also ends the frame as bad.
    using PacketLengthFn = int (*)(std::uint8_t opcode, const std::uint8_t* params, std::size_t have);

    // Knows set message (0xF7, and 0xFF with the toggle bit): one parameter.
    static int DefaultParamCount(std::uint8_t opcode);

    explicit CRCXFrameDecoder(ParamCountFn paramCount = &DefaultParamCount);
    explicit CRCXFrameDecoder(PacketLengthFn packetLength);

    // Feeds bytes; returns the frames they completed, in order.
    std::vector<RCXFrameEvent> Feed(const std::uint8_t* data, std::size_t size);
    std::vector<RCXFrameEvent> Feed(const std::vector<std::uint8_t>& bytes)
    {
        return Feed(bytes.data(), bytes.size());
    }

    // Bytes skipped outside frames so far.
    std::size_t SkippedBytes() const { return m_skipped; }
    // True while a frame has begun and not ended.
    bool InFrame() const { return !m_buf.empty(); }

private:
    void Push(std::uint8_t b, std::vector<RCXFrameEvent>& out);
    void Fail(std::vector<RCXFrameEvent>& out);
    int ParamCount() const;

    ParamCountFn m_paramCount = nullptr; // one of these two is set
    PacketLengthFn m_packetLength = nullptr;
    std::vector<std::uint8_t> m_buf;        // bytes of the header/frame in progress
    std::vector<std::uint8_t> m_paramBytes; // the parameters checked so far
    int m_params = -1;                      // parameter count once the opcode is known
    std::size_t m_skipped = 0;
};
