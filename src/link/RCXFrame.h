#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// RCX infrared framing: the header 55 FF 00, then the opcode and each
// parameter, each followed by its bitwise complement, then the checksum (the
// low 8 bits of the sum of opcode and parameters) and its complement.

inline constexpr std::size_t RCX_FRAME_SIZE = 9;             // a set-message frame
inline constexpr std::uint8_t RCX_OP_SET_MESSAGE = 0xF7;     // set message, one parameter
inline constexpr std::uint8_t RCX_OP_SET_MESSAGE_ALT = 0xFF; // the same with the toggle bit

// Writes the set-message frame for message `m` into `out`. No allocation.
void EncodeFrame(std::uint8_t m, std::uint8_t out[RCX_FRAME_SIZE]);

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

    // Knows set message (0xF7, and 0xFF with the toggle bit): one parameter.
    static int DefaultParamCount(std::uint8_t opcode);

    explicit CRCXFrameDecoder(ParamCountFn paramCount = &DefaultParamCount);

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

    ParamCountFn m_paramCount;
    std::vector<std::uint8_t> m_buf; // bytes of the header/frame in progress
    int m_params = -1;               // parameter count once the opcode is known
    std::size_t m_skipped = 0;
};
