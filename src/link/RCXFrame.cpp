#include "link/RCXFrame.h"

namespace {

constexpr std::uint8_t FRAME_HEADER[3] = {0x55, 0xFF, 0x00};

} // namespace

void EncodeFrame(std::uint8_t m, std::uint8_t out[RCX_FRAME_SIZE])
{
    const std::uint8_t sum = static_cast<std::uint8_t>(RCX_OP_SET_MESSAGE + m);
    out[0] = FRAME_HEADER[0];
    out[1] = FRAME_HEADER[1];
    out[2] = FRAME_HEADER[2];
    out[3] = RCX_OP_SET_MESSAGE;
    out[4] = static_cast<std::uint8_t>(~RCX_OP_SET_MESSAGE);
    out[5] = m;
    out[6] = static_cast<std::uint8_t>(~m);
    out[7] = sum;
    out[8] = static_cast<std::uint8_t>(~sum);
}

int CRCXFrameDecoder::DefaultParamCount(std::uint8_t opcode)
{
    return (opcode == RCX_OP_SET_MESSAGE || opcode == RCX_OP_SET_MESSAGE_ALT) ? 1 : -1;
}

CRCXFrameDecoder::CRCXFrameDecoder(ParamCountFn paramCount)
    : m_paramCount(paramCount ? paramCount : &DefaultParamCount)
{
}

std::vector<RCXFrameEvent> CRCXFrameDecoder::Feed(const std::uint8_t* data, std::size_t size)
{
    std::vector<RCXFrameEvent> out;
    for (std::size_t i = 0; i < size; ++i)
        Push(data[i], out);
    return out;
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
    const std::size_t body = pos - 3; // index of b after the header
    if (body % 2 == 1) {
        // A complement byte: it must be the complement of the byte before.
        if (static_cast<std::uint8_t>(~m_buf[pos - 1]) != b) {
            Fail(out);
            return;
        }
        if (body == 1) {
            m_params = m_paramCount(m_buf[3]);
            if (m_params < 0) {
                Fail(out);
                return;
            }
        }
        const std::size_t checksumAt = 2 + 2 * static_cast<std::size_t>(m_params); // body index
        if (body == checksumAt + 1) {
            RCXFrameEvent ev;
            ev.good = true;
            ev.opcode = m_buf[3];
            for (int p = 0; p < m_params; ++p)
                ev.params.push_back(m_buf[5 + 2 * static_cast<std::size_t>(p)]);
            ev.raw = m_buf;
            out.push_back(std::move(ev));
            m_buf.clear();
            m_params = -1;
        }
        return;
    }
    // A data byte; the checksum is checked when it arrives.
    if (body >= 2 && body == 2 + 2 * static_cast<std::size_t>(m_params)) {
        std::uint8_t sum = m_buf[3];
        for (int p = 0; p < m_params; ++p)
            sum = static_cast<std::uint8_t>(sum + m_buf[5 + 2 * static_cast<std::size_t>(p)]);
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
    m_params = -1;
    m_skipped += 1;
    for (std::uint8_t r : rest)
        Push(r, out);
}
