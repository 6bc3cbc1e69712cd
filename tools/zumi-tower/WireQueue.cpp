#include "WireQueue.h"

#include "WirePace.h"

#include <algorithm>

namespace {

constexpr BrickTime BYTE_TIME = static_cast<BrickTime>(WIRE_SECONDS_PER_BYTE * 1e6 + 0.5);

} // namespace

BrickTime CWireQueue::Cross(BrickTime t)
{
    if (!m_paced)
        return t;
    m_freeAt = std::max(m_freeAt, t) + BYTE_TIME;
    return m_freeAt;
}

void CWireQueue::FromHost(const std::uint8_t* data, std::size_t size, BrickTime t)
{
    for (std::size_t i = 0; i < size; ++i) {
        const BrickTime due = Cross(t);
        m_in.push_back({due, t, data[i]});
        if (m_echo)
            m_out.push_back({due, t, data[i]});
    }
}

void CWireQueue::ToHost(const std::vector<std::uint8_t>& bytes, BrickTime t)
{
    for (std::uint8_t b : bytes)
        m_out.push_back({Cross(t), t, b});
}

std::vector<CWireQueue::Arrival> CWireQueue::TakeArrived(BrickTime now)
{
    std::vector<Arrival> arrived;
    while (!m_in.empty() && m_in.front().due <= now) {
        if (arrived.empty() || arrived.back().read != m_in.front().read)
            arrived.push_back({m_in.front().read, {}});
        arrived.back().bytes.push_back(m_in.front().value);
        m_in.pop_front();
    }
    return arrived;
}

std::vector<std::uint8_t> CWireQueue::TakeOutgoing(BrickTime now)
{
    std::vector<std::uint8_t> out;
    while (!m_out.empty() && m_out.front().due <= now) {
        out.push_back(m_out.front().value);
        m_out.pop_front();
    }
    return out;
}

BrickTime CWireQueue::NextDue() const
{
    BrickTime due = BRICK_NEVER;
    if (!m_in.empty())
        due = m_in.front().due;
    if (!m_out.empty())
        due = std::min(due, m_out.front().due);
    return due;
}
