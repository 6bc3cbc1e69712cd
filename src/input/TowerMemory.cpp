#include "input/TowerMemory.h"

#include <algorithm>

#include "link/RCXComm.h"

CTowerMemory::CTowerMemory(CRCXComm* pLink, int records, int controls)
    : m_pLink(pLink), m_nControls(controls), m_made(static_cast<std::size_t>(records * controls), 0),
      m_behind(static_cast<std::size_t>(records), 0)
{
}

void CTowerMemory::BeginPass(bool pressed)
{
    m_look = Look::NotYet;
    if (!pressed && !AnyMade()) {
        // Nothing held, nothing the robot may still act on: nothing to catch
        // up. A frame dropped later makes the records fall behind again.
        std::fill(m_behind.begin(), m_behind.end(), 0);
        return;
    }
    LinkOpen(); // notices a closed or lost link, so the records fall behind
}

bool CTowerMemory::LinkOpen()
{
    if (m_look == Look::NotYet) {
        m_look = m_pLink != nullptr && m_pLink->IsOpen() ? Look::Open : Look::Closed;
        if (m_look == Look::Closed)
            SeenDown();
    }
    return m_look == Look::Open;
}

bool CTowerMemory::CatchUp(int record)
{
    std::uint8_t& behind = m_behind[static_cast<std::size_t>(record)];
    if (behind == 0 || !LinkOpen())
        return false;
    behind = 0;
    return true;
}

void CTowerMemory::Send(int record, int control, ControlFrame frame, std::uint8_t message)
{
    if (m_pLink == nullptr || frame == ControlFrame::None)
        return;
    std::uint8_t& made = m_made[static_cast<std::size_t>(record * m_nControls + control)];
    if (m_pLink->Send(message)) {
        made = frame == ControlFrame::Make ? 1 : 0;
    } else if (message == 0) {
        if (frame == ControlFrame::Break)
            made = 0; // a release that sends nothing owes the tower nothing
    } else if (!m_pLink->IsOpen()) {
        // Dropped: the link is closed or has just lost its tower.
        m_look = Look::Closed;
        SeenDown();
    }
}

bool CTowerMemory::Made(int record, int control) const
{
    return m_made[static_cast<std::size_t>(record * m_nControls + control)] != 0;
}

bool CTowerMemory::AnyMade() const
{
    return std::find(m_made.begin(), m_made.end(), 1) != m_made.end();
}

void CTowerMemory::LinkLeaving()
{
    SeenDown();
}

void CTowerMemory::SeenDown()
{
    std::fill(m_behind.begin(), m_behind.end(), 1);
}
