#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/KeyboardDevice.h"
#include "platform/KeyboardState.h"

// A keyboard for tests: each step of opening it gives the result the test
// sets, reads deliver the fake's own state table, and the fake counts what
// was done to it. The fake must outlive every object its Factory() creates.
class CFakeKeyboard {
public:
    CFakeKeyboard() = default;
    CFakeKeyboard(const CFakeKeyboard&) = delete;
    CFakeKeyboard& operator=(const CFakeKeyboard&) = delete;

    // Results of the opening steps, in their order. Set before Factory() is
    // used.
    KbdResult m_createSystem = KBD_OK;
    KbdResult m_createDevice = KBD_OK;
    KbdResult m_setDataFormat = KBD_OK;
    KbdResult m_setCoopLevel = KBD_OK;
    // What SetEventNotification answers for an event; on a failure the
    // event is not set by this keyboard.
    KbdResult m_setEventNotification = KBD_OK;

    // What the device's state reads deliver.
    CKeyboardState m_state;

    KeyboardSystemFactory Factory();

    // Completed state reads so far.
    std::size_t Reads() const;
    // Waits until at least `count` state reads have completed; false on
    // timeout.
    bool WaitForReads(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Objects created and not yet destroyed.
    int LiveSystems() const;
    int LiveDevices() const;
    // Unacquire calls so far.
    int Unacquires() const;
    // While the returned lock is held, state reads wait: changes made to
    // m_state meanwhile are all seen by the same read.
    std::unique_lock<std::mutex> HoldReads();

private:
    friend class CFakeKeyboardSystem;
    friend class CFakeKeyboardDevice;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_reads = 0;
    int m_liveSystems = 0;
    int m_liveDevices = 0;
    int m_unacquires = 0;
};
