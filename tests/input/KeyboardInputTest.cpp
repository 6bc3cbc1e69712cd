// test-labels: threads
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "common/MyError.h"
#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "common/WakeEvent.h"
#include "input/KeyboardInput.h"
#include "link/RCXComm.h"
#include "support/CaptureTarget.h"
#include "support/FakeKeyboard.h"
#include "support/InputPeers.h"
#include "support/Pty.h"

namespace {

using zumi_test::CaptureTarget;
using zumi_test::ExpectedFrame;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes Frames(std::initializer_list<std::uint8_t> messages)
{
    Bytes out;
    for (std::uint8_t m : messages) {
        const Bytes f = ExpectedFrame(m);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// The key events received so far: +k for the make of key k, -k for its break.
std::vector<int> KeyEvents(const CaptureTarget& target)
{
    std::vector<int> out;
    for (const KeyEvent& e : target.Events<KeyEvent>())
        out.push_back(e.make ? e.scanCode : -e.scanCode);
    return out;
}

// A keyboard input on a fake keyboard, with an open link to a pty tower.
class KeyboardInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_link.Open(m_tower.SlavePath())); }
    void TearDown() override
    {
        m_target.Close();
        m_input.reset();
        m_link.Close();
    }

    void Start(CNotifyTarget* target)
    {
        m_input = std::make_unique<CKeyboardInput>(target, &m_link, m_fake.Factory());
    }
    void Start() { Start(&m_target); }

    void SetMessages(int key, std::uint8_t make, std::uint8_t brk)
    {
        StoreShared(CKeyboardInputPeer::Record(*m_input)->m_keyMsg[key], make);
        StoreShared(CKeyboardInputPeer::Record(*m_input)->m_keyMsg[KEY_BREAK_OFFSET + key], brk);
    }

    // Waits until the poll thread has made every pass it was woken for and
    // sleeps again; then, while it is woken by the clock only (a key held),
    // lets up to `passes` more complete passes run.
    void LetPassesRun(std::size_t passes)
    {
        const CWakeEvent& wake = CKeyboardInputPeer::Wake(*m_input);
        for (std::size_t i = 0; i < passes; ++i) {
            ASSERT_TRUE(CWakeEventPeer::WaitUntilAsleep(wake, false, 3000ms));
            if (CWakeEventPeer::WaitUntilAsleep(wake, true, 0ms))
                return; // asleep until a key changes: no pass comes by itself
            ASSERT_TRUE(m_fake.WaitForReads(m_fake.Reads() + 1));
        }
        ASSERT_TRUE(CWakeEventPeer::WaitUntilAsleep(wake, false, 3000ms));
    }

    zumi_test::Pty m_tower;
    CRCXComm m_link;
    CFakeKeyboard m_fake;
    CaptureTarget m_target;
    std::unique_ptr<CKeyboardInput> m_input;
};

TEST_F(KeyboardInputTest, AnnouncesTheKeyboardRecordOnceBeforeTheConstructorReturns)
{
    Start();
    // Synchronous: no waiting needed.
    const auto added = m_target.Events<DeviceAdded>();
    ASSERT_EQ(added.size(), 1u);
    CDevInfo* record = CKeyboardInputPeer::Record(*m_input);
    EXPECT_EQ(added[0].device, record);
    EXPECT_EQ(record->m_nType, DEVTYPE_KEYBOARD);
    EXPECT_EQ(record->m_nInstance, 1);
    EXPECT_EQ(record->m_strName, "Keyboard");
    EXPECT_NE(record->m_pDevice, nullptr);
    EXPECT_EQ(m_fake.LiveDevices(), 1);

    LetPassesRun(3);
    EXPECT_EQ(m_target.Count<DeviceAdded>(), 1u);
    EXPECT_EQ(m_target.Count(), 1u);
}

TEST_F(KeyboardInputTest, HeldKeyGivesOneMakeAndItsReleaseOneBreak)
{
    Start();
    SetMessages(30, 5, 6);
    m_fake.m_state.Press(30);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(1));
    LetPassesRun(10);
    EXPECT_EQ(KeyEvents(m_target), (std::vector<int>{+30}));
    EXPECT_EQ(m_tower.ReadAll(), Frames({5}));

    m_fake.m_state.Release(30);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(2));
    LetPassesRun(10);
    EXPECT_EQ(KeyEvents(m_target), (std::vector<int>{+30, -30}));
    EXPECT_EQ(m_tower.ReadAll(), Frames({6}));
    for (const KeyEvent& e : m_target.Events<KeyEvent>())
        EXPECT_EQ(e.device, CKeyboardInputPeer::Record(*m_input));
}

// Reads, inside each key notification, the frame that must already have gone
// out for it: if a notification came before its frame, the read finds
// nothing (the poll thread waits in Notify and cannot send meanwhile).
class FrameBeforeNotifyTarget : public CaptureTarget {
public:
    explicit FrameBeforeNotifyTarget(zumi_test::Pty& tower) : m_tower(tower) {}

    void Notify(const NotifyEvent& event) override
    {
        if (std::holds_alternative<KeyEvent>(event)) {
            Bytes got = m_tower.Read(9, 1000ms);
            std::lock_guard<std::mutex> lock(m_framesLock);
            m_frames.push_back(std::move(got));
        }
        CaptureTarget::Notify(event);
    }

    std::vector<Bytes> Frames() const
    {
        std::lock_guard<std::mutex> lock(m_framesLock);
        return m_frames;
    }

private:
    zumi_test::Pty& m_tower;
    mutable std::mutex m_framesLock;
    std::vector<Bytes> m_frames;
};

TEST_F(KeyboardInputTest, KeysChangingInOnePassComeInAscendingOrderEachFrameThenNotification)
{
    FrameBeforeNotifyTarget target(m_tower);
    Start(&target);
    SetMessages(20, 7, 8);
    SetMessages(50, 9, 10);
    SetMessages(119, 11, 12);
    {
        auto hold = m_fake.HoldReads();
        m_fake.m_state.Press(119);
        m_fake.m_state.Press(50);
        m_fake.m_state.Press(20);
    }
    ASSERT_TRUE(target.WaitFor<KeyEvent>(3));
    {
        auto hold = m_fake.HoldReads();
        m_fake.m_state.Release(50);
        m_fake.m_state.Release(119);
        m_fake.m_state.Release(20);
    }
    ASSERT_TRUE(target.WaitFor<KeyEvent>(6));
    LetPassesRun(2);
    target.Close();
    m_input.reset();

    EXPECT_EQ(KeyEvents(target), (std::vector<int>{+20, +50, +119, -20, -50, -119}));
    EXPECT_EQ(target.Frames(), (std::vector<Bytes>{ExpectedFrame(7), ExpectedFrame(9), ExpectedFrame(11),
                                                   ExpectedFrame(8), ExpectedFrame(10), ExpectedFrame(12)}));
    EXPECT_TRUE(m_tower.ReadAll().empty());
}

TEST_F(KeyboardInputTest, AnIdleKeyboardSleepsUntilAKeyChanges)
{
    Start();
    SetMessages(30, 5, 6);
    const CWakeEvent& wake = CKeyboardInputPeer::Wake(*m_input);
    // The pass at start, then a sleep without a time limit.
    ASSERT_TRUE(CWakeEventPeer::WaitUntilAsleep(wake, true, 3000ms));
    EXPECT_EQ(CWakeEventPeer::Wakeups(wake), 1u);
    EXPECT_EQ(CWakeEventPeer::TimedWaits(wake), 0u);
    EXPECT_EQ(m_fake.Reads(), 1u);

    // What changes no key wakes nothing: releases of keys that are up, and
    // the window losing activation with nothing held.
    m_fake.m_state.Release(30);
    m_fake.m_state.ReleaseAll();
    FeedKeyEvent(m_fake.m_state, true, false, false, 38); // A, another window active
    ASSERT_TRUE(CWakeEventPeer::WaitUntilAsleep(wake, true, 3000ms));
    EXPECT_EQ(CWakeEventPeer::Wakeups(wake), 1u);
    EXPECT_EQ(m_fake.Reads(), 1u);

    // A key wakes it at once; while it is held the thread may poll; once it
    // is up the thread sleeps without a time limit again.
    m_fake.m_state.Press(30);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(1));
    EXPECT_GE(CWakeEventPeer::Wakeups(wake), 2u);
    m_fake.m_state.Release(30);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(2));
    ASSERT_TRUE(CWakeEventPeer::WaitUntilAsleep(wake, true, 3000ms));
    const std::uint64_t woken = CWakeEventPeer::Wakeups(wake);
    const std::uint64_t timed = CWakeEventPeer::TimedWaits(wake);
    EXPECT_EQ(KeyEvents(m_target), (std::vector<int>{+30, -30}));
    EXPECT_EQ(m_tower.ReadAll(), Frames({5, 6}));
    // Nothing was fed since: the thread still sits in that same wait.
    ASSERT_TRUE(CWakeEventPeer::WaitUntilAsleep(wake, true, 3000ms));
    EXPECT_EQ(CWakeEventPeer::Wakeups(wake), woken);
    EXPECT_EQ(CWakeEventPeer::TimedWaits(wake), timed);
}

TEST_F(KeyboardInputTest, AKeyboardThatCannotReportChangesIsReadEvery20Ms)
{
    m_fake.m_setEventNotification = KBDERR_UNSUPPORTED;
    Start();
    ASSERT_TRUE(m_fake.WaitForReads(4));
    EXPECT_GE(CWakeEventPeer::TimedWaits(CKeyboardInputPeer::Wake(*m_input)), 4u);
    SetMessages(30, 5, 6);
    m_fake.m_state.Press(30);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(1));
    m_fake.m_state.Release(30);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(2));
    EXPECT_EQ(m_tower.ReadAll(), Frames({5, 6}));
}

// Key changes that all happen before the poll thread reads the table again.
// `held` keys are pressed and seen first; in `feed`, +k presses key k, -k
// releases it and 0 is the window losing activation (ReleaseAll). Key k
// sends k on make and 120 + k on break.
struct TapCase {
    const char* name;
    std::vector<int> held;
    std::vector<int> feed;
    std::vector<int> events; // after those of the held keys: +k a make, -k a break
};

TEST_F(KeyboardInputTest, TapsShorterThanAPassGiveMakeThenBreak)
{
    const TapCase cases[] = {
        {"a tap", {}, {+30, -30}, {+30, -30}},
        {"two overlapping taps", {}, {+31, +30, -31, -30}, {+30, +31, -30, -31}},
        {"a tap, then the window loses activation", {}, {+30, +31, -30, 0}, {+30, +31, -30, -31}},
        {"a held key let go and pressed again", {44}, {-44, +44}, {-44, +44}},
        {"a held key let go and tapped again", {44}, {-44, +44, -44}, {-44, +44, -44}},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeKeyboard fake;
        CaptureTarget target;
        auto input = std::make_unique<CKeyboardInput>(&target, &m_link, fake.Factory());
        for (int k = 1; k < KEY_CODES; ++k) {
            StoreShared(CKeyboardInputPeer::Record(*input)->m_keyMsg[k], static_cast<std::uint8_t>(k));
            StoreShared(CKeyboardInputPeer::Record(*input)->m_keyMsg[KEY_BREAK_OFFSET + k],
                        static_cast<std::uint8_t>(120 + k));
        }
        for (int k : c.held)
            fake.m_state.Press(k);
        ASSERT_TRUE(target.WaitFor<KeyEvent>(c.held.size()));
        m_tower.ReadAll(10ms);
        target.Clear();
        {
            // The poll thread cannot read the table while the keys change.
            auto hold = fake.HoldReads();
            for (int f : c.feed) {
                if (f > 0)
                    fake.m_state.Press(f);
                else if (f < 0)
                    fake.m_state.Release(-f);
                else
                    fake.m_state.ReleaseAll();
            }
        }
        EXPECT_TRUE(target.WaitFor<KeyEvent>(c.events.size(), 1000ms));
        ASSERT_TRUE(CWakeEventPeer::WaitUntilAsleep(CKeyboardInputPeer::Wake(*input), false, 3000ms));
        EXPECT_EQ(KeyEvents(target), c.events);
        Bytes frames;
        for (int e : c.events) {
            const Bytes f = ExpectedFrame(static_cast<std::uint8_t>(e > 0 ? e : 120 - e));
            frames.insert(frames.end(), f.begin(), f.end());
        }
        EXPECT_EQ(m_tower.ReadAll(), frames);
        target.Close();
        input.reset();
    }
}

TEST_F(KeyboardInputTest, MessageZeroIsNotifiedWithoutAFrame)
{
    Start();
    SetMessages(40, 0, 0);
    SetMessages(41, 3, 0);
    m_fake.m_state.Press(40);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(1));
    m_fake.m_state.Release(40);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(2));
    // A mapped key afterwards shows that the link works.
    m_fake.m_state.Press(41);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(3));
    m_fake.m_state.Release(41);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(4));
    LetPassesRun(2);

    EXPECT_EQ(KeyEvents(m_target), (std::vector<int>{+40, -40, +41, -41}));
    EXPECT_EQ(m_tower.ReadAll(), Frames({3}));
}

TEST_F(KeyboardInputTest, CodeZeroAndCodesFrom120GiveNothing)
{
    Start();
    // Slot 0 would be code 0's make; slots 120.. are the breaks of 0..119.
    for (int slot = 0; slot < KEY_MSG_SLOTS; ++slot)
        StoreShared(CKeyboardInputPeer::Record(*m_input)->m_keyMsg[slot],
                    static_cast<std::uint8_t>(slot + 1));
    for (int code : {0, 120, 121, 156, 200, 255})
        m_fake.m_state.Press(code);
    LetPassesRun(5);
    for (int code : {0, 120, 121, 156, 200, 255})
        m_fake.m_state.Release(code);
    LetPassesRun(5);
    EXPECT_TRUE(KeyEvents(m_target).empty());
    EXPECT_TRUE(m_tower.ReadAll().empty());

    // The ends of the scanned range do report.
    m_fake.m_state.Press(1);
    m_fake.m_state.Press(119);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(2));
    LetPassesRun(1);
    EXPECT_EQ(KeyEvents(m_target), (std::vector<int>{+1, +119}));
    EXPECT_EQ(m_tower.ReadAll(), Frames({2, 120}));
}

TEST_F(KeyboardInputTest, ReleaseAllOnFocusLossGivesABreakForEveryHeldKey)
{
    Start();
    SetMessages(2, 21, 22);
    SetMessages(30, 23, 24);
    SetMessages(57, 25, 26);
    FeedKeyEvent(m_fake.m_state, true, false, true, 10); // 1
    FeedKeyEvent(m_fake.m_state, true, false, true, 38); // A
    FeedKeyEvent(m_fake.m_state, true, false, true, 65); // Space
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(3));
    LetPassesRun(1);
    EXPECT_EQ(m_tower.ReadAll().size(), 27u);

    // The window loses activation with the keys still held.
    m_fake.m_state.ReleaseAll();
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(6));
    // Their real releases, seen later, change nothing more.
    FeedKeyEvent(m_fake.m_state, false, false, false, 38);
    LetPassesRun(3);

    const auto events = KeyEvents(m_target);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(std::vector<int>(events.begin() + 3, events.end()), (std::vector<int>{-2, -30, -57}));
    EXPECT_EQ(m_tower.ReadAll(), Frames({22, 24, 26}));
}

TEST_F(KeyboardInputTest, AMappingChangedWhileAKeyIsHeldIsUsedForItsBreak)
{
    Start();
    SetMessages(16, 31, 32);
    m_fake.m_state.Press(16);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(1));
    SetMessages(16, 41, 42);
    m_fake.m_state.Release(16);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(2));
    LetPassesRun(1);
    EXPECT_EQ(m_tower.ReadAll(), Frames({31, 42}));
}

TEST_F(KeyboardInputTest, AClosedLinkStillNotifiesEveryEdge)
{
    m_link.Close();
    Start();
    SetMessages(44, 1, 2);
    m_fake.m_state.Press(44);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(1));
    m_fake.m_state.Release(44);
    ASSERT_TRUE(m_target.WaitFor<KeyEvent>(2));
    EXPECT_EQ(KeyEvents(m_target), (std::vector<int>{+44, -44}));
    EXPECT_TRUE(m_tower.ReadAll().empty());
}

TEST_F(KeyboardInputTest, DestructionStopsReadingAndReleasesTheDevice)
{
    Start();
    LetPassesRun(2);
    m_target.Close();
    m_input.reset();
    EXPECT_EQ(m_fake.LiveDevices(), 0);
    EXPECT_EQ(m_fake.LiveSystems(), 0);
    EXPECT_EQ(m_fake.Unacquires(), 1);
    const std::size_t reads = m_fake.Reads();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_fake.Reads(), reads);
}

// The user-interface thread closes the view's target and then destroys the
// input while the poll thread waits inside Notify for it.
TEST_F(KeyboardInputTest, StopsWhileThePollThreadIsInsideNotify)
{
    Start();
    m_target.BlockNotify(true);
    m_fake.m_state.Press(30);
    ASSERT_TRUE(m_target.WaitInside());
    m_target.Close();
    m_input.reset();
    EXPECT_GE(m_target.Dropped(), 1u);
    EXPECT_EQ(m_fake.LiveDevices(), 0);
}

// The stop request may also come first, while the poll thread is already
// blocked; closing the target then lets the destructor finish.
TEST_F(KeyboardInputTest, StopRequestedBeforeTheTargetIsClosedStillReturns)
{
    Start();
    m_target.BlockNotify(true);
    m_fake.m_state.Press(30);
    m_fake.m_state.Press(31);
    ASSERT_TRUE(m_target.WaitInside());
    std::thread ui([this] { m_input.reset(); });
    std::this_thread::sleep_for(50ms);
    m_target.Close();
    ui.join();
    EXPECT_EQ(m_input, nullptr);
    EXPECT_EQ(m_fake.LiveDevices(), 0);
}

struct FailureCase {
    const char* step;
    KbdResult CFakeKeyboard::*result;
    KbdResult value;
    const char* text;
};

TEST(KeyboardInputConstruction, FailuresThrowTheirTextAndAnnounceNothing)
{
    const FailureCase cases[] = {
        {"create", &CFakeKeyboard::m_createSystem, 0x80004005u, "Unable to create DirectInput"},
        {"device", &CFakeKeyboard::m_createDevice, 0x80004005u, "Unable to create Keyboard device"},
        {"format", &CFakeKeyboard::m_setDataFormat, 1u, "Unable to set keyboard dataformat"},
        {"coop invalid", &CFakeKeyboard::m_setCoopLevel, KBDERR_INVALIDPARAM,
         "Unable to set keyboard coop level - Invalid Param"},
        {"coop not init", &CFakeKeyboard::m_setCoopLevel, KBDERR_NOTINITIALIZED,
         "Unable to set keyboard coop level - Not initialized"},
        {"coop other", &CFakeKeyboard::m_setCoopLevel, 0x80004005u,
         "Unable to set keyboard coop level - Unknown error"},
        {"coop positive", &CFakeKeyboard::m_setCoopLevel, 1u,
         "Unable to set keyboard coop level - Unknown error"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.step);
        CFakeKeyboard fake;
        fake.*c.result = c.value;
        fake.m_state.Press(30);
        CaptureTarget target;
        CRCXComm link;
        try {
            CKeyboardInput input(&target, &link, fake.Factory());
            ADD_FAILURE() << "constructed";
        } catch (const CMyError& e) {
            EXPECT_EQ(e.GetText(), c.text);
        }
        EXPECT_EQ(target.Count(), 0u);
        EXPECT_EQ(fake.LiveSystems(), 0);
        EXPECT_EQ(fake.LiveDevices(), 0);
        // No poll thread was left behind.
        EXPECT_FALSE(fake.WaitForReads(1, 60ms));
    }
}

} // namespace
