#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zumi_test {

// Aborts the test program if a step does not return within `limit`, with a
// message ("hang: <what> did not return") instead of a test that never ends:
// a deadlock shows as such. Guards the scope it lives in; one thread.
class HangGuard {
public:
    HangGuard(const char* what, std::chrono::seconds limit);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    const char* m_what;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace zumi_test
