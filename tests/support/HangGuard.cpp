#include "support/HangGuard.h"

#include <cstdio>
#include <cstdlib>

namespace zumi_test {

HangGuard::HangGuard(const char* what, std::chrono::seconds limit) : m_what(what)
{
    m_thread = std::thread([this, limit] {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "hang: %s did not return\n", m_what);
            std::abort();
        }
    });
}

HangGuard::~HangGuard()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

} // namespace zumi_test
