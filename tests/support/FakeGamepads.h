#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/GamepadSystem.h"

// A gamepad without hardware for tests and benchmarks: its state and the
// result of its reads are set by the caller. Every member may be called from
// any thread.
class CFakeGamepad : public IGamepadDevice {
public:
    CFakeGamepad();

    void SetAxes(std::int32_t x, std::int32_t y);
    // Sets rgbButtons[index] (0..31) to 0x80 or 0.
    void SetButton(int index, bool pressed);
    // Sets rgbButtons[index] to any byte, to show that only 0x80 counts.
    void SetButtonByte(int index, std::uint8_t value);
    // What GetState reports from now on (Ok fills the state).
    void SetResult(GamepadResult result);
    // From now on the pad reads as unplugged (IsAttached false), for good.
    void Unplug();

    // Calls of Poll and Acquire so far; Acquire always succeeds, and the pad
    // stays acquired until Unacquire.
    int PollCount() const;
    int AcquireCount() const;
    bool IsAcquired() const;

    void Poll() override;
    GamepadResult GetState(GamepadState& state) override;
    bool Acquire() override;
    void Unacquire() override;
    bool IsAttached() override;

private:
    mutable std::mutex m_lock;
    GamepadState m_state;
    GamepadResult m_result = GamepadResult::Ok;
    bool m_acquired = false;
    bool m_attached = true;
    int m_polls = 0;
    int m_acquires = 0;
};

// What a CFakeGamepadSystem did, in order: "init", "setup <name>",
// "unacquire <name>", "release <name>", "shutdown". Shared, so it outlives
// the system that a manager owns and destroys.
class CFakeGamepadLog {
public:
    void Add(std::string entry);
    std::vector<std::string> Entries() const;
    // Passes begun (BeginPass calls); counted apart from the entries.
    void CountPass();
    int Passes() const;
    // The poll thread's sleeps (Sleeping calls), in order: how long each was
    // meant to be and how many passes had begun before it.
    struct Sleep {
        std::chrono::milliseconds interval;
        int passesBefore;
        bool operator==(const Sleep& o) const
        {
            return interval == o.interval && passesBefore == o.passesBefore;
        }
    };
    void AddSleep(std::chrono::milliseconds interval);
    std::vector<Sleep> Sleeps() const;
    // Waits until at least `count` sleeps are recorded; false on timeout.
    bool WaitSleeps(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_slept;
    std::vector<std::string> m_entries;
    int m_passes = 0;
    std::vector<Sleep> m_sleeps;
};

// A gamepad library with a list of pads that the caller builds. A pad added
// after the manager has started is a pad plugged in: the next pass offers
// it. Unplug a pad through its CFakeGamepad; plugging it in again is adding
// a pad with the same name and id. AddPad may be called from any thread.
class CFakeGamepadSystem : public IGamepadSystem {
public:
    CFakeGamepadSystem();

    // Adds a pad to the end of the enumeration order; the returned pad is the
    // one that the device from SetUp reads. With failSetUp, SetUp of this
    // pad returns null. `id` is its DeviceId; empty means the name.
    std::shared_ptr<CFakeGamepad> AddPad(std::string name, bool failSetUp = false, std::string id = "");
    void FailInit(bool fail) { m_failInit = fail; }
    void FailEnum(bool fail) { m_failEnum = fail; }
    std::shared_ptr<CFakeGamepadLog> Log() const { return m_log; }

    bool Init() override;
    bool EnumDevices(const EnumCallback& callback) override;
    std::unique_ptr<IGamepadDevice> SetUp(int index) override;
    void Shutdown() override;
    void BeginPass() override;
    void Sleeping(std::chrono::milliseconds interval) override;
    bool EnumNewDevices(const EnumCallback& callback) override;
    std::string DeviceId(int index) override;

private:
    struct Entry {
        std::string name;
        bool failSetUp;
        std::string id;
        std::shared_ptr<CFakeGamepad> pad;
        bool offered = false;
    };
    // Offers the attached pads (all of them, or those not offered yet).
    void Offer(const EnumCallback& callback, bool all);

    mutable std::mutex m_lock; // guards m_pads
    std::vector<Entry> m_pads;
    std::shared_ptr<CFakeGamepadLog> m_log;
    bool m_failInit = false;
    bool m_failEnum = false;
};
