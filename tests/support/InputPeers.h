#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "common/WakeEvent.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "platform/KeyboardState.h"

// The test peers of the input classes: each is the one friend its class
// names, and hands the tests (and the benchmarks) what the product keeps
// private. Nothing here changes what the classes do; it only looks.

// The wake event's counters, read under the event's own lock.
class CWakeEventPeer {
public:
    static std::uint64_t Wakeups(const CWakeEvent& event) { return event.Wakeups(); }
    static std::uint64_t TimedWaits(const CWakeEvent& event) { return event.TimedWaits(); }
    // See CWakeEvent::WaitUntilAsleep: true once the sleeper sits in a wait
    // with the event clear (with `untimed`, a wait without a time limit).
    static bool WaitUntilAsleep(const CWakeEvent& event, bool untimed, std::chrono::milliseconds limit)
    {
        return event.WaitUntilAsleep(untimed, limit);
    }
};

// The whole keyboard table as it is now, without moving what Take reports.
class CKeyboardStatePeer {
public:
    static void Read(const CKeyboardState& state, std::uint8_t out[CKeyboardState::SIZE]) { state.Read(out); }
};

// The keyboard input's record and the event its poll thread sleeps on.
class CKeyboardInputPeer {
public:
    static CDevInfo* Record(CKeyboardInput& input) { return input.GetDevInfo(); }
    static const CWakeEvent& Wake(const CKeyboardInput& input) { return input.WakeEvent(); }
};

// The gamepad manager's records and lock. The poll thread adds records under
// the lock: LastPad takes it, and a test that reads several records while
// pads come and go holds Lock() around the reads.
class CPadInputPeer {
public:
    static std::unique_lock<std::recursive_mutex> Lock(const CPadInput& manager)
    {
        return std::unique_lock<std::recursive_mutex>(manager.m_lock);
    }
    // Index of the last record in use; -1 while there is none.
    static int LastPad(const CPadInput& manager)
    {
        std::lock_guard<std::recursive_mutex> lock(manager.m_lock);
        return manager.m_nLastPad;
    }
    static CDevInfo& Record(CPadInput& manager, int index) { return manager.m_pads[index]; }
    static const CDevInfo& Record(const CPadInput& manager, int index) { return manager.m_pads[index]; }
};
