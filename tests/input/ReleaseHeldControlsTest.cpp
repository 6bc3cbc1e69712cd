// test-labels: threads
// Releasing the held controls before the link closes or moves, at the level
// of the input sources: the poll threads are held between passes, the breaks
// go out in the poll's order with their notifications, a released control
// that is still held makes again only once the link is open, and the hold
// never deadlocks against a poll thread that waits for the user-interface
// thread. Fake pads and a fake keyboard; the tower is a pty.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "support/CaptureTarget.h"
#include "support/FakeGamepads.h"
#include "support/FakeKeyboard.h"
#include "support/HangGuard.h"
#include "support/InputPeers.h"
#include "support/Pty.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::CaptureTarget;
using zumi_test::Sorted;

constexpr int KEY_W = 17;
constexpr int KEY_A = 30;

// Pad messages: make 100 + code, break 150 + code. Keys: make k, break 60 + k.
std::uint8_t PadMake(int code)
{
    return static_cast<std::uint8_t>(100 + code);
}
std::uint8_t PadBreak(int code)
{
    return static_cast<std::uint8_t>(150 + code);
}

class ReleaseHeldControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(link.Open(tower.SlavePath()));
        auto system = std::make_unique<CFakeGamepadSystem>();
        padA = system->AddPad("Pad A");
        padB = system->AddPad("Pad B");
        gamepads = system.get();
        pads = std::make_unique<CPadInput>(&target, &link, std::move(system));
        keyboard = std::make_unique<CKeyboardInput>(&target, &link, keys.Factory());
        for (int i = 0; i < 2; ++i)
            for (int code = 0; code < PAD_CONTROLS; ++code) {
                StoreShared(CPadInputPeer::Record(*pads, i).m_padMsg[code], PadMake(code));
                StoreShared(CPadInputPeer::Record(*pads, i).m_padMsg[code + PAD_BREAK_OFFSET],
                            PadBreak(code));
            }
        for (int k : {KEY_W, KEY_A}) {
            StoreShared(CKeyboardInputPeer::Record(*keyboard)->m_keyMsg[k], static_cast<std::uint8_t>(k));
            StoreShared(CKeyboardInputPeer::Record(*keyboard)->m_keyMsg[KEY_BREAK_OFFSET + k],
                        static_cast<std::uint8_t>(60 + k));
        }
    }
    void TearDown() override
    {
        target.Close();
        pads.reset();
        keyboard.reset();
        link.Close();
    }

    // Whatever reaches the tower until it has been quiet for `quiet`.
    std::vector<int> Frames(std::chrono::milliseconds quiet = 150ms)
    {
        return zumi_test::FrameMessages(tower.ReadAll(quiet));
    }

    // Both sources release; nothing to serve, the capture never waits.
    void ReleaseBoth()
    {
        pads->ReleaseHeldControls([] {});
        keyboard->ReleaseHeldControls([] {});
    }
    void ResumeBoth()
    {
        pads->ResumePolls();
        keyboard->ResumePolls();
    }

    zumi_test::Pty tower;
    CRCXComm link;
    CaptureTarget target;
    CFakeKeyboard keys;
    CFakeGamepadSystem* gamepads = nullptr;
    std::shared_ptr<CFakeGamepad> padA, padB;
    std::unique_ptr<CPadInput> pads;
    std::unique_ptr<CKeyboardInput> keyboard;
};

// Held: Up and button 3 on pad A, button 1 on pad B, A and W on the keyboard.
TEST_F(ReleaseHeldControlsTest, BreaksGoOutInThePollsOrderAndMakesWaitForTheLink)
{
    padA->SetAxes(0, GAMEPAD_AXIS_MIN);
    padA->SetButton(2, true);
    padB->SetButton(0, true);
    keys.m_state.Press(std::vector<int>{KEY_A, KEY_W});
    ASSERT_EQ(Sorted(Frames()), Sorted({PadMake(0), PadMake(6), PadMake(4), KEY_W, KEY_A}));
    target.Clear();

    ReleaseBoth();
    // Pads in record order, each Up..Left then buttons; then keys ascending.
    EXPECT_EQ(Frames(), (std::vector<int>{PadBreak(0), PadBreak(6), PadBreak(4), 60 + KEY_W, 60 + KEY_A}));
    const auto pad = [&](int i) { return &CPadInputPeer::Record(*pads, i); };
    CDevInfo* const kbd = CKeyboardInputPeer::Record(*keyboard);
    EXPECT_EQ(target.Events(),
              (std::vector<NotifyEvent>{PadEvent{pad(0), 24}, PadEvent{pad(0), 30}, PadEvent{pad(1), 28},
                                        KeyEvent{kbd, KEY_W, false}, KeyEvent{kbd, KEY_A, false}}));
    EXPECT_EQ(CPadInputPeer::Record(*pads, 0).m_padDirDown[0], CONTROL_RELEASED);
    EXPECT_EQ(CKeyboardInputPeer::Record(*keyboard)->m_keyDown[KEY_W], CONTROL_RELEASED);

    // Held: no pass runs, whatever the devices do.
    const int passes = gamepads->Log()->Passes();
    padA->SetAxes(0, 0); // Up let go
    keys.m_state.Release(KEY_A);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(gamepads->Log()->Passes(), passes);

    // The link closes; the passes go on. Nothing is sent or told: Up and A
    // were let go after their break went out, the rest waits for the link.
    link.Close();
    target.Clear();
    ResumeBoth();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(target.Events().empty());
    EXPECT_EQ(LoadShared(CPadInputPeer::Record(*pads, 0).m_padDirDown[0]), CONTROL_UP);

    // Back on: the controls still held send their makes at the next pass.
    ASSERT_TRUE(link.Open(tower.SlavePath()));
    EXPECT_EQ(Sorted(Frames()), Sorted({PadMake(6), PadMake(4), KEY_W}));
    EXPECT_EQ(target.Count<PadEvent>(), 2u);
    EXPECT_EQ(target.Count<KeyEvent>(), 1u);
}

// A target that keeps another thread in Notify, for an event its sender
// waits for (NotifyDelivery::Waits), until the "user-interface thread" (the
// one that made it) serves it, as the view's target does; that thread's own
// events are handled at once.
class ServedTarget : public CNotifyTarget {
public:
    void Notify(const NotifyEvent& event) override
    {
        if (IsQueued(event) || std::this_thread::get_id() == m_gui)
            return;
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_served > 0 || m_closed; });
        --m_served;
        --m_waiting;
    }
    // Lets every waiting caller go on; how many there were.
    int Serve()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_served += m_waiting;
        m_changed.notify_all();
        return m_waiting;
    }
    bool WaitForCaller()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, 3s, [this] { return m_waiting > 0; });
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    const std::thread::id m_gui = std::this_thread::get_id();
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_waiting = 0;
    int m_served = 0;
    bool m_closed = false;
};

// The gamepad poll thread announces a pad plugged in and waits, under the
// manager's lock, for the user-interface thread; the release, asked for
// right then, serves it and does not deadlock.
TEST(ReleaseHeldControlsWhileNotifying, ServesThePollThreadItWaitsFor)
{
    zumi_test::Pty tower;
    CRCXComm link;
    ASSERT_TRUE(link.Open(tower.SlavePath()));
    ServedTarget view;
    auto system = std::make_unique<CFakeGamepadSystem>();
    CFakeGamepadSystem* gamepads = system.get();
    std::shared_ptr<CFakeGamepad> first = gamepads->AddPad("First");
    auto pads = std::make_unique<CPadInput>(&view, &link, std::move(system));
    StoreShared(CPadInputPeer::Record(*pads, 0).m_padMsg[4], 9);
    StoreShared(CPadInputPeer::Record(*pads, 0).m_padMsg[4 + PAD_BREAK_OFFSET], 10);
    first->SetButton(0, true);
    ASSERT_EQ(tower.Read(9), zumi_test::ExpectedFrame(9));

    gamepads->AddPad("Late"); // plugged in: the next pass waits in Notify
    ASSERT_TRUE(view.WaitForCaller());
    int served = 0;
    {
        zumi_test::HangGuard guard("releasing while the poll thread waits for this thread", 20s);
        pads->ReleaseHeldControls([&] { served += view.Serve(); });
    }
    EXPECT_EQ(served, 1);
    EXPECT_EQ(tower.Read(9), zumi_test::ExpectedFrame(10));
    pads->ResumePolls();
    view.Close();
    pads.reset();
    link.Close();
}

} // namespace
