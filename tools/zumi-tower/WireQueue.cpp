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

std::size_t CWireQueue::HostRoom() const
{
    return m_in.size() < HOST_BUFFER ? HOST_BUFFER - m_in.size() : 0;
}

void CWireQueue::ToHost(const std::vector<std::uint8_t>& bytes, BrickTime t)
{
    for (std::uint8_t b : bytes)
        m_out.push_back({Cross(t), t, b});
}

void CWireQueue::BrickSends(const std::vector<std::uint8_t>& frame, BrickTime t)
{
    if (!m_paced) {
        ToHost(frame, t);
        return;
    }
    StartBrickFrames(t);
    if (m_brick.size() == BRICK_FRAMES) {
        m_brick.pop_front();
        ++m_dropped;
    }
    m_brick.push_back({t, frame});
    StartBrickFrames(t); // at once, when the wire is free
}

// Puts the brick's waiting frames on the wire while it is free by `now`,
// each from when it was free or the frame was sent, whichever is later. So
// at most one of them is still crossing at `now`: whatever comes from now
// on waits for that one only.
void CWireQueue::StartBrickFrames(BrickTime now)
{
    while (!m_brick.empty() && std::max(m_freeAt, m_brick.front().sent) <= now) {
        const Frame& frame = m_brick.front();
        for (std::uint8_t b : frame.bytes)
            m_out.push_back({Cross(frame.sent), frame.sent, b});
        m_brick.pop_front();
    }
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
    StartBrickFrames(now);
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
    if (!m_brick.empty())
        due = std::min(due, std::max(m_freeAt, m_brick.front().sent));
    return due;
}
