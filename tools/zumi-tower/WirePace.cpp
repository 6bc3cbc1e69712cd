#include "WirePace.h"

double CWirePace::Arrive(std::size_t count, double t)
{
    const double start = (m_started && m_freeAt > t) ? m_freeAt : t;
    m_started = true;
    m_freeAt = start + static_cast<double>(count) * WIRE_SECONDS_PER_BYTE;
    return m_freeAt;
}
