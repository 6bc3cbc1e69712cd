/*
 * Helpers for reliability runs: fixed make and break codes for keys and pad controls, a feeder
 * thread that flips fed keys and pad buttons at random, a mapping of those codes into live
 * keyboard and pad records, a non-blocking drain of a pty master, and a tally of the frames it
 * held. MapCore stores the same codes that KeyMessage and PadMessage produce. CInputFeeder and
 * CWatchdog each start one thread in the constructor and join it in the destructor.
 */
#include "CoreRig.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/SharedBytes.h"
#include "link/RCXFrame.h"
#include "platform/KeyboardState.h"
#include "support/InputPeers.h"
#include "support/VirtualPads.h"

namespace zumi_reliability {

// A make sends the scan code itself and a break sends 128 above it, so scan 17 gives 17 and then
// 145.
std::uint8_t KeyMessage(int scanCode, bool make)
{
    return static_cast<std::uint8_t>(make ? scanCode : 128 + scanCode);
}

// Pad codes sit above the key range: control 4 makes 204 and breaks 234.
std::uint8_t PadMessage(int controlIndex, bool make)
{
    return static_cast<std::uint8_t>(make ? 200 + controlIndex : 230 + controlIndex);
}

CInputFeeder::CInputFeeder(std::vector<std::shared_ptr<CFakeGamepad>> fakePads,
                           zumi_test::VirtualPads* virtualPads, int virtualPadCount, int periodMicros)
    : m_fakePads(std::move(fakePads)), m_virtualPads(virtualPads), m_virtualPadCount(virtualPadCount),
      m_periodMicros(periodMicros)
{
    // The thread starts in the body, after the initialiser list has set every field that Run
    // reads.
    m_thread = std::thread([this] { Run(); });
}

CInputFeeder::~CInputFeeder()
{
    // Run is stopped and joined before the releases, so it cannot press anything again afterwards;
    // every fed key and button ends up released, whatever Run left held.
    m_stop = true;
    m_thread.join();
    for (int key : FED_KEYS)
        SystemKeyboard().Release(key);
    for (auto& pad : m_fakePads)
        for (int b = 0; b < FED_BUTTONS; ++b)
            pad->SetButton(b, false);
    for (int p = 0; p < m_virtualPadCount; ++p)
        for (int b = 0; b < FED_BUTTONS; ++b)
            m_virtualPads->SetButton(p, b, false);
}

void CInputFeeder::Run()
{
    // A fixed seed repeats the same toggle sequence on every run.
    std::minstd_rand random(12345);
    // These arrays record what Run last pressed, so each pick flips that input between press and
    // release.
    bool keyDown[sizeof FED_KEYS / sizeof FED_KEYS[0]] = {};
    std::vector<std::vector<bool>> fakeDown(m_fakePads.size(), std::vector<bool>(FED_BUTTONS));
    std::vector<std::vector<bool>> virtualDown(static_cast<std::size_t>(m_virtualPadCount),
                                               std::vector<bool>(FED_BUTTONS));
    while (!m_stop) {
        const std::size_t k = random() % (sizeof FED_KEYS / sizeof FED_KEYS[0]);
        keyDown[k] = !keyDown[k];
        if (keyDown[k])
            SystemKeyboard().Press(FED_KEYS[k]);
        else
            SystemKeyboard().Release(FED_KEYS[k]);
        if (!m_fakePads.empty()) {
            const std::size_t p = random() % m_fakePads.size();
            const std::size_t b = random() % FED_BUTTONS;
            fakeDown[p][b] = !fakeDown[p][b];
            m_fakePads[p]->SetButton(static_cast<int>(b), fakeDown[p][b]);
        }
        if (m_virtualPadCount > 0) {
            const std::size_t p = random() % static_cast<std::size_t>(m_virtualPadCount);
            const std::size_t b = random() % FED_BUTTONS;
            virtualDown[p][b] = !virtualDown[p][b];
            m_virtualPads->SetButton(static_cast<int>(p), static_cast<int>(b), virtualDown[p][b]);
        }
        ++m_toggles;
        std::this_thread::sleep_for(std::chrono::microseconds(m_periodMicros));
    }
}

void MapCore(CKeyboardInput& keyboard, CPadInput& pads)
{
    CDevInfo* kb = CKeyboardInputPeer::Record(keyboard);
    for (int key : FED_KEYS) {
        // Each fed key's make slot sends its scan code, and its break slot, KEY_BREAK_OFFSET
        // further on, sends 128 above it.
        StoreShared(kb->m_keyMsg[key], KeyMessage(key, true));
        StoreShared(kb->m_keyMsg[KEY_BREAK_OFFSET + key], KeyMessage(key, false));
    }
    // Set up before the poll thread started; read here on the thread that
    // owns the manager, as the view does.
    for (int p = 0; p <= CPadInputPeer::LastPad(pads); ++p) {
        for (int b = 0; b < FED_BUTTONS; ++b) {
            // The fed buttons take controls from 4 onward: b = 0 gives control 4, which makes 204
            // and breaks 234.
            const int control = 4 + b;
            StoreShared(CPadInputPeer::Record(pads, p).m_padMsg[control], PadMessage(control, true));
            StoreShared(CPadInputPeer::Record(pads, p).m_padMsg[control + PAD_BREAK_OFFSET],
                        PadMessage(control, false));
        }
    }
}

std::vector<std::uint8_t> DrainMaster(int masterFd)
{
    std::vector<std::uint8_t> out;
    for (;;) {
        // A zero timeout returns at once, so the drain takes only what is waiting now and never
        // blocks; it returns an empty vector when nothing was there.
        pollfd p{masterFd, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLIN))
            return out;
        std::uint8_t buffer[4096];
        const ssize_t got = ::read(masterFd, buffer, sizeof buffer);
        if (got <= 0)
            return out;
        out.insert(out.end(), buffer, buffer + got);
    }
}

FrameCount CountFrames(const std::vector<std::uint8_t>& bytes)
{
    // A fresh decoder is made on every call, so a frame split across two drains is not joined.
    CRCXFrameDecoder decoder;
    FrameCount count;
    for (const RCXFrameEvent& frame : decoder.Feed(bytes)) {
        if (frame.good)
            ++count.good;
        else
            ++count.bad;
    }
    count.skipped = decoder.SkippedBytes();
    if (decoder.InFrame())
        ++count.bad; // a frame cut off at the end
    return count;
}

CWatchdog::CWatchdog()
{
    m_thread = std::thread([this] { Run(); });
}

CWatchdog::~CWatchdog()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Stop is set under the lock, so Run cannot miss the notify between its check and its
        // wait.
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CWatchdog::Arm(const std::string& what, int seconds)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_what = what;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        m_armed = true;
    }
    m_changed.notify_all();
}

void CWatchdog::Disarm()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_armed = false;
    }
    m_changed.notify_all();
}

void CWatchdog::Run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        if (!m_armed) {
            m_changed.wait(guard);
            continue;
        }
        const auto deadline = m_deadline;
        // A timeout fires only if the watchdog is still armed, not stopping, and on the same
        // deadline; an Arm or Disarm in between wakes the wait, and the loop re-reads the state.
        if (m_changed.wait_until(guard, deadline) == std::cv_status::timeout && m_armed && !m_stop &&
            m_deadline == deadline) {
            std::fprintf(stderr, "watchdog: no progress in time: %s (a deadlock or a hang)\n",
                         m_what.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }
}

} // namespace zumi_reliability
