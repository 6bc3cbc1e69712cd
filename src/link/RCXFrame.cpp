#include "link/RCXFrame.h"

namespace {

constexpr std::uint8_t FRAME_HEADER[3] = {0x55, 0xFF, 0x00};

} // namespace

void EncodeFrame(std::uint8_t m, std::uint8_t out[RCX_FRAME_SIZE])
{
    EncodePacketInto(RCX_OP_SET_MESSAGE, &m, 1, out);
}

std::size_t EncodePacketInto(std::uint8_t opcode, const std::uint8_t* params, std::size_t paramCount,
                             std::uint8_t* out)
{
    std::size_t at = 0;
    for (std::uint8_t h : FRAME_HEADER)
        out[at++] = h;
    const auto put = [&](std::uint8_t b) {
        out[at++] = b;
        out[at++] = static_cast<std::uint8_t>(~b);
    };
    put(opcode);
    std::uint8_t sum = opcode;
    for (std::size_t i = 0; i < paramCount; ++i) {
        put(params[i]);
        sum = static_cast<std::uint8_t>(sum + params[i]);
    }
    put(sum);
    return at;
}

int CRCXFrameDecoder::DefaultParamCount(std::uint8_t opcode)
{
    return (opcode == RCX_OP_SET_MESSAGE || opcode == RCX_OP_SET_MESSAGE_ALT) ? 1 : -1;
}

CRCXFrameDecoder::CRCXFrameDecoder(ParamCountFn paramCount)
    : m_paramCount(paramCount ? paramCount : &DefaultParamCount)
{
}

CRCXFrameDecoder::CRCXFrameDecoder(PacketLengthFn packetLength) : m_packetLength(packetLength)
{
    if (!m_packetLength)
        m_paramCount = &DefaultParamCount;
}

std::vector<RCXFrameEvent> CRCXFrameDecoder::Feed(const std::uint8_t* data, std::size_t size)
{
    std::vector<RCXFrameEvent> out;
    for (std::size_t i = 0; i < size; ++i)
        Push(data[i], out);
    return out;
}

int CRCXFrameDecoder::ParamCount() const
{
    const std::uint8_t opcode = m_buf[3];
    if (m_packetLength)
        return m_packetLength(opcode, m_paramBytes.data(), m_paramBytes.size());
    return m_paramCount(opcode);
}

void CRCXFrameDecoder::Push(std::uint8_t b, std::vector<RCXFrameEvent>& out)
{
    const std::size_t pos = m_buf.size();
    if (pos < 3) {
        // Looking for the header.
        if (b == FRAME_HEADER[pos]) {
            m_buf.push_back(b);
        } else {
            m_skipped += pos;
            m_buf.clear();
            if (b == FRAME_HEADER[0])
                m_buf.push_back(b);
            else
                ++m_skipped;
        }
        return;
    }
    m_buf.push_back(b);
    // Body index of b: 0 the opcode, 2 + 2i parameter i, 2 + 2n the checksum,
    // each odd index the complement of the byte before.
    const std::size_t body = pos - 3;
    const auto checksumAt = [this] { return 2 + 2 * static_cast<std::size_t>(m_params); };
    if (body % 2 == 1) {
        if (static_cast<std::uint8_t>(~m_buf[pos - 1]) != b) {
            Fail(out);
            return;
        }
        if (m_params >= 0 && body == checksumAt() + 1) {
            RCXFrameEvent ev;
            ev.good = true;
            ev.opcode = m_buf[3];
            ev.params = std::move(m_paramBytes);
            ev.raw = std::move(m_buf);
            out.push_back(std::move(ev));
            m_buf.clear();
            m_paramBytes.clear();
            m_params = -1;
            return;
        }
        if (body > 1)
            m_paramBytes.push_back(m_buf[pos - 1]);
        // The count, from the opcode and the parameters so far.
        m_params = ParamCount();
        if (m_params < 0 || static_cast<std::size_t>(m_params) < m_paramBytes.size())
            Fail(out);
        return;
    }
    // A data byte; the checksum is checked when it arrives.
    if (m_params >= 0 && body == checksumAt()) {
        std::uint8_t sum = m_buf[3];
        for (std::uint8_t p : m_paramBytes)
            sum = static_cast<std::uint8_t>(sum + p);
        if (sum != b)
            Fail(out);
    }
}

void CRCXFrameDecoder::Fail(std::vector<RCXFrameEvent>& out)
{
    RCXFrameEvent ev;
    ev.good = false;
    ev.opcode = m_buf[3];
    ev.raw = m_buf;
    out.push_back(ev);
    // Search again from the byte after the bad frame's first byte.
    std::vector<std::uint8_t> rest(m_buf.begin() + 1, m_buf.end());
    m_buf.clear();
    m_paramBytes.clear();
    m_params = -1;
    m_skipped += 1;
    for (std::uint8_t r : rest)
        Push(r, out);
}
