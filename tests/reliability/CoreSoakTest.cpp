// test-labels: threads
// Start/stop soak: the whole core (link on a pty tower, keyboard input,
// gamepad manager over four SDL virtual pads) is built and torn down again
// and again while a feeder thread keeps pressing keys and buttons. The view
// is played by a target that, like the real one, hands every notification to
// the "user-interface thread" (this test's thread) and waits until it has
// been handled; handling takes a little time. Shutdown follows the main
// frame's order: close the target, delete the gamepad manager, then the
// keyboard input, close and delete the link.
//
// Checked: no round hangs (a watchdog aborts the run), nothing is delivered
// after the target was closed, no record is handled after its owner is gone
// (ASan would see it), every byte at the tower is part of a whole frame, and
// events flowed. Rounds: ZUMI_SOAK_ROUNDS, 50 by default (1000 in make soak).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "CoreRig.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "platform/SdlGamepads.h"
#include "support/InputPeers.h"
#include "support/Pty.h"
#include "support/VirtualPads.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A notification target with a user-interface thread behind it. Notify from
// another thread queues the event and waits until the owner thread has
// handled it in Pump, or until Close; on the owner thread it is handled at
// once (the constructors announce their records there).
class CUiThreadTarget : public CNotifyTarget {
public:
    explicit CUiThreadTarget(std::chrono::microseconds workPerEvent)
        : m_owner(std::this_thread::get_id()), m_work(workPerEvent)
    {
    }

    void Notify(const NotifyEvent& event) override
    {
        if (std::this_thread::get_id() == m_owner) {
            Handle(event);
            return;
        }
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_closed) {
            ++m_droppedAtOnce;
            return;
        }
        const std::uint64_t ticket = ++m_queued;
        m_queue.push_back({ticket, event});
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return m_closed || m_handledUpTo >= ticket; });
    }

    // Handles queued events on the owner thread until `enough` returns true
    // or `limit` has passed.
    template <class Pred> void Pump(Pred enough, std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        std::unique_lock<std::mutex> guard(m_lock);
        while (!enough() && Clock::now() < end) {
            if (m_queue.empty()) {
                m_changed.wait_until(guard, std::min(end, Clock::now() + 5ms));
                continue;
            }
            const Item item = m_queue.front();
            m_queue.pop_front();
            guard.unlock();
            Handle(item.event);
            guard.lock();
            m_handledUpTo = item.ticket;
            m_changed.notify_all();
        }
    }

    // From now on Notify returns at once, and every waiting caller is let go.
    // Queued events are never handled.
    void Close()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    // The records that may appear in notifications; anything else is an error.
    void AllowRecords(std::set<const CDevInfo*> records) { m_records = std::move(records); }

    std::size_t KeyEvents() const { return m_keyEvents.load(); }
    std::size_t PadEvents() const { return m_padEvents.load(); }
    std::size_t Added() const { return m_added.load(); }
    std::size_t Errors() const { return m_errors.load(); }
    std::size_t DroppedAtOnce() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_droppedAtOnce;
    }

private:
    struct Item {
        std::uint64_t ticket;
        NotifyEvent event;
    };

    void Handle(const NotifyEvent& event)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closed) {
                ++m_errors; // delivered after close
                return;
            }
        }
        if (const auto* added = std::get_if<DeviceAdded>(&event)) {
            ++m_added;
            if (added->device->m_nType != DEVTYPE_PAD && added->device->m_nType != DEVTYPE_KEYBOARD)
                ++m_errors;
        } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
            ++m_keyEvents;
            // Reading the record is what the view's log does; a record whose
            // owner is gone would be a use after free here.
            if (m_records.count(key->device) == 0 || key->device->m_nType != DEVTYPE_KEYBOARD ||
                key->scanCode < 1 || key->scanCode > 119)
                ++m_errors;
        } else if (const auto* pad = std::get_if<PadEvent>(&event)) {
            ++m_padEvents;
            if (m_records.count(pad->device) == 0 || pad->device->m_nType != DEVTYPE_PAD || pad->code < 0 ||
                pad->code > 47)
                ++m_errors;
        } else {
            ++m_errors;
        }
        std::this_thread::sleep_for(m_work);
    }

    const std::thread::id m_owner;
    const std::chrono::microseconds m_work;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::uint64_t m_queued = 0;
    std::uint64_t m_handledUpTo = 0;
    bool m_closed = false;
    std::size_t m_droppedAtOnce = 0;
    std::set<const CDevInfo*> m_records;
    std::atomic<std::size_t> m_keyEvents{0};
    std::atomic<std::size_t> m_padEvents{0};
    std::atomic<std::size_t> m_added{0};
    std::atomic<std::size_t> m_errors{0};
};

int SoakRounds()
{
    const char* text = std::getenv("ZUMI_SOAK_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 50;
}

TEST(CoreSoakTest, StartAndStopTheWholeCoreWhileInputFlows)
{
    zumi_test::VirtualPads pads;
    if (!pads.SkipReason().empty())
        GTEST_SKIP() << pads.SkipReason();
    constexpr int PADS = 4;
    for (int p = 0; p < PADS; ++p)
        pads.Attach("Soak Pad " + std::to_string(p + 1));

    const int rounds = SoakRounds();
    zumi_reliability::CWatchdog watchdog;
    zumi_reliability::CInputFeeder feeder({}, &pads, PADS, 1000);
    std::size_t keyEvents = 0, padEvents = 0, frames = 0, stoppedBusy = 0;
    const auto start = Clock::now();

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string label = "round " + std::to_string(round);
        watchdog.Arm(label + ": start-up", 60);
        zumi_test::Pty tower;
        auto target = std::make_unique<CUiThreadTarget>(200us);
        auto link = std::make_unique<CRCXComm>();
        ASSERT_TRUE(link->Open(tower.SlavePath()));
        auto keyboard = std::make_unique<CKeyboardInput>(target.get(), link.get());
        auto manager =
            std::make_unique<CPadInput>(target.get(), link.get(), std::make_unique<CSdlGamepadSystem>());
        ASSERT_EQ(CPadInputPeer::LastPad(*manager), PADS - 1);
        EXPECT_EQ(target->Added(), static_cast<std::size_t>(PADS + 1));
        std::set<const CDevInfo*> records = {CKeyboardInputPeer::Record(*keyboard)};
        for (int p = 0; p < PADS; ++p)
            records.insert(&CPadInputPeer::Record(*manager, p));
        target->AllowRecords(records);
        zumi_reliability::MapCore(*keyboard, *manager);

        // Most rounds run the user-interface thread until both sources have
        // been heard from; every third stops at once, while the poll threads
        // wait in Notify for a thread that is busy shutting them down.
        watchdog.Arm(label + ": running", 60);
        const bool busyStop = round % 3 == 2;
        if (!busyStop) {
            const std::size_t keys = target->KeyEvents(), padsSeen = target->PadEvents();
            target->Pump([&] { return target->KeyEvents() > keys && target->PadEvents() > padsSeen; }, 30s);
            EXPECT_GT(target->KeyEvents(), keys);
            EXPECT_GT(target->PadEvents(), padsSeen);
        } else {
            ++stoppedBusy;
        }

        watchdog.Arm(label + ": shutdown", 60);
        zumi_reliability::ShutDownCore(*target, manager, keyboard, link);
        watchdog.Disarm();

        const zumi_reliability::FrameCount count = zumi_reliability::CountFrames(tower.ReadAll(20ms));
        EXPECT_EQ(count.bad, 0u);
        EXPECT_EQ(count.skipped, 0u);
        EXPECT_EQ(target->Errors(), 0u);
        frames += count.good;
        keyEvents += target->KeyEvents();
        padEvents += target->PadEvents();
        if (HasFailure())
            break;
    }

    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("[ figure ] soak: %d rounds in %.1f s (%.1f ms a round), %zu of them stopped busy; "
                "%zu key and %zu pad events handled, %zu frames at the towers, %zu feeder toggles\n",
                rounds, seconds, 1000.0 * seconds / rounds, stoppedBusy, keyEvents, padEvents, frames,
                feeder.Toggles());
}

} // namespace
