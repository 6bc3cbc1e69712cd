#pragma once

// The working core as the main frame holds it (link, keyboard input, gamepad
// manager), with a feeder that keeps input events flowing, for the
// reliability tests. Everything here runs without a display or hardware: the
// tower is a pty, the keyboard is the state table the main window feeds
// (SystemKeyboard()), the gamepads are fake pads or SDL virtual joysticks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Notify.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "support/FakeGamepads.h"

namespace zumi_test {
class VirtualPads;
}

namespace zumi_reliability {

// The scan codes and buttons the feeder toggles, and the messages the rig
// maps them to (never 0, so every edge is a frame while the link is up).
constexpr int FED_KEYS[] = {16, 17, 18, 19, 30, 31, 32, 33};
constexpr int FED_BUTTONS = 8; // Button 1..8
std::uint8_t KeyMessage(int scanCode, bool make);
std::uint8_t PadMessage(int controlIndex, bool make);

// Toggles keys of SystemKeyboard() and buttons of the given pads on its own
// thread until stopped, about every `periodMicros`. Either source may be
// absent. Counts the toggles it made.
class CInputFeeder {
public:
    CInputFeeder(std::vector<std::shared_ptr<CFakeGamepad>> fakePads, zumi_test::VirtualPads* virtualPads,
                 int virtualPadCount, int periodMicros = 2000);
    ~CInputFeeder(); // stops, joins and releases every key it pressed
    CInputFeeder(const CInputFeeder&) = delete;
    CInputFeeder& operator=(const CInputFeeder&) = delete;

    std::size_t Toggles() const { return m_toggles.load(); }

private:
    void Run();

    std::vector<std::shared_ptr<CFakeGamepad>> m_fakePads;
    zumi_test::VirtualPads* m_virtualPads;
    int m_virtualPadCount;
    int m_periodMicros;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_toggles{0};
    std::thread m_thread;
};

// Gives every record of the core the rig's messages, as loading a mapping
// from the user-interface thread would.
void MapCore(CKeyboardInput& keyboard, CPadInput& pads);

// Brings the core down in the order the main frame uses: close the target
// (so no poll thread waits in Notify any more), delete the gamepad manager,
// then the keyboard input, close the link, delete the link. Each pointer is
// reset.
template <class Target>
void ShutDownCore(Target& target, std::unique_ptr<CPadInput>& pads, std::unique_ptr<CKeyboardInput>& keyboard,
                  std::unique_ptr<CRCXComm>& link)
{
    target.Close();
    pads.reset();
    keyboard.reset();
    if (link)
        link->Close();
    link.reset();
}

// Reads everything the master of a pty holds right now without waiting.
std::vector<std::uint8_t> DrainMaster(int masterFd);

// Counts the good set-message frames in `bytes` and whether anything else
// (a torn frame, stray bytes) is in there.
struct FrameCount {
    std::size_t good = 0;
    std::size_t bad = 0;
    std::size_t skipped = 0;
};
FrameCount CountFrames(const std::vector<std::uint8_t>& bytes);

// Aborts the process with a message when Arm's deadline passes before the
// next Arm or Disarm: a hang in the core is a failure, not a stuck CI job.
class CWatchdog {
public:
    CWatchdog();
    ~CWatchdog();
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

    void Arm(const std::string& what, int seconds);
    void Disarm();

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_what;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace zumi_reliability
