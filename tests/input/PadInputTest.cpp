// The gamepad manager: set-up, announcement, the poll thread, and a stop
// that cannot deadlock with a busy user-interface thread.
// test-labels: threads
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/MyError.h"
#include "common/SharedBytes.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/SdlGamepads.h"
#include "support/CaptureTarget.h"
#include "support/FakeGamepads.h"
#include "support/InputPeers.h"
#include "support/Pty.h"
#include "support/VirtualPads.h"

// Readable failures: "200 ms after 2 passes".
static void PrintTo(const CFakeGamepadLog::Sleep& sleep, std::ostream* out)
{
    *out << sleep.interval.count() << " ms after " << sleep.passesBefore << " passes";
}

namespace {

using zumi_test::CaptureTarget;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// ---- the same behaviours on both gamepad libraries ----

// SDL with its own virtual joysticks: the library the program uses.
class SdlBackend {
public:
    static constexpr const char* NAME = "Sdl";
    std::string SkipReason() const { return m_pads.SkipReason(); }
    std::unique_ptr<IGamepadSystem> System() { return std::make_unique<CSdlGamepadSystem>(); }
    // Attaches a pad, before the manager starts or after it (a pad plugged
    // in); returns its number.
    int Attach(const std::string& name) { return m_pads.Attach(name); }
    void SetButton(int pad, int button, bool pressed) { m_pads.SetButton(pad, button, pressed); }
    void HoldUp(int pad) { m_pads.SetHat(pad, SDL_HAT_UP); }
    void UnplugLast() { m_pads.DetachLast(); }

private:
    zumi_test::VirtualPads m_pads;
};

// The fake gamepad library (tests/support/FakeGamepads).
class FakeBackend {
public:
    static constexpr const char* NAME = "Fake";
    std::string SkipReason() const { return {}; }
    // The library, handed over once.
    std::unique_ptr<IGamepadSystem> System() { return std::move(m_system); }
    int Attach(const std::string& name)
    {
        m_pads.push_back(m_plug->AddPad(name));
        return static_cast<int>(m_pads.size()) - 1;
    }
    void SetButton(int pad, int button, bool pressed)
    {
        m_pads.at(static_cast<std::size_t>(pad))->SetButton(button, pressed);
    }
    void HoldUp(int pad) { m_pads.at(static_cast<std::size_t>(pad))->SetAxes(0, GAMEPAD_AXIS_MIN); }
    void UnplugLast()
    {
        m_pads.back()->Unplug();
        m_pads.pop_back();
    }

private:
    std::unique_ptr<CFakeGamepadSystem> m_system = std::make_unique<CFakeGamepadSystem>();
    CFakeGamepadSystem* m_plug = m_system.get(); // stays valid: the manager owns it once started
    std::vector<std::shared_ptr<CFakeGamepad>> m_pads;
};

template <typename Backend> class PadInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_backend.SkipReason().empty())
            GTEST_SKIP() << m_backend.SkipReason();
        ASSERT_TRUE(m_link.Open(m_pty.SlavePath()));
    }
    void TearDown() override
    {
        m_target.Close();
        m_manager.reset();
        m_link.Close();
    }

    void Start() { m_manager = std::make_unique<CPadInput>(&m_target, &m_link, m_backend.System()); }
    // The poll thread may add records: LastPad reads under the manager's lock.
    int LastPad() { return CPadInputPeer::LastPad(*m_manager); }
    CDevInfo& Record(int index) { return CPadInputPeer::Record(*m_manager, index); }

    Backend m_backend; // outlives the manager
    CaptureTarget m_target;
    zumi_test::Pty m_pty;
    CRCXComm m_link;
    std::unique_ptr<CPadInput> m_manager;
};

struct BackendName {
    template <typename Backend> static std::string GetName(int) { return Backend::NAME; }
};
using Backends = ::testing::Types<SdlBackend, FakeBackend>;
TYPED_TEST_SUITE(PadInputTest, Backends, BackendName);

TYPED_TEST(PadInputTest, ThreePadsAnnouncedInOrderThenAButtonOnTheSecondSendsAndNotifies)
{
    CaptureTarget& target = this->m_target;
    this->m_backend.Attach("Pad One");
    const int second = this->m_backend.Attach("Pad Two");
    this->m_backend.Attach("Pad Three");

    this->Start();
    ASSERT_EQ(this->LastPad(), 2);
    const char* const names[] = {"Pad One", "Pad Two", "Pad Three"};
    for (int i = 0; i < 3; ++i) {
        const CDevInfo& r = this->Record(i);
        EXPECT_EQ(r.m_nInstance, i + 1);
        EXPECT_EQ(r.m_strName, names[i]);
        EXPECT_EQ(r.m_nType, DEVTYPE_PAD);
        EXPECT_EQ(r.m_pOwner, this->m_manager.get());
        EXPECT_NE(r.m_pDevice2, nullptr);
    }
    EXPECT_EQ(this->Record(3).m_pDevice2, nullptr);

    CDevInfo& record = this->Record(1);
    StoreShared(record.m_padMsg[8], 42);
    StoreShared(record.m_padMsg[32], 43);

    this->m_backend.SetButton(second, 4, true); // "Button 5"
    ASSERT_TRUE(target.WaitFor<PadEvent>(1));
    EXPECT_EQ(this->m_pty.Read(9), zumi_test::ExpectedFrame(42));
    this->m_backend.SetButton(second, 4, false);
    ASSERT_TRUE(target.WaitFor<PadEvent>(2));
    EXPECT_EQ(this->m_pty.Read(9), zumi_test::ExpectedFrame(43));
    std::this_thread::sleep_for(50ms); // a few more passes: nothing else may come
    EXPECT_TRUE(this->m_pty.ReadAll(50ms).empty());

    const std::vector<NotifyEvent> expected = {
        DeviceAdded{&this->Record(0)}, DeviceAdded{&this->Record(1)}, DeviceAdded{&this->Record(2)},
        PadEvent{&record, 8},          PadEvent{&record, 32},
    };
    EXPECT_EQ(target.Events(), expected);
}

// A pad plugged in after start takes the next record and instance number,
// is announced like a pad found at start, and drives like one.
TYPED_TEST(PadInputTest, PadPluggedInAfterStartGetsTheNextRecordAndIsAnnounced)
{
    CaptureTarget& target = this->m_target;
    this->m_backend.Attach("Early Pad");
    this->Start();
    ASSERT_EQ(this->LastPad(), 0);

    const int late = this->m_backend.Attach("Late Pad");
    ASSERT_TRUE(target.WaitFor<DeviceAdded>(2, 1s)) << "not seen within 1 s";
    ASSERT_EQ(this->LastPad(), 1);
    CDevInfo& record = this->Record(1);
    EXPECT_EQ(record.m_nInstance, 2);
    EXPECT_EQ(record.m_strName, "Late Pad");
    EXPECT_EQ(record.m_nType, DEVTYPE_PAD);
    EXPECT_EQ(record.m_pOwner, this->m_manager.get());

    StoreShared(record.m_padMsg[4], 21);
    this->m_backend.SetButton(late, 0, true);
    ASSERT_TRUE(target.WaitFor<PadEvent>(1));
    EXPECT_EQ(this->m_pty.Read(9), zumi_test::ExpectedFrame(21));
    const std::vector<NotifyEvent> expected = {
        DeviceAdded{&this->Record(0)},
        DeviceAdded{&record},
        PadEvent{&record, 4},
    };
    EXPECT_EQ(target.Events(), expected);
}

// With no pad at start, a pad plugged in is found and driven.
TYPED_TEST(PadInputTest, FirstPadPluggedInIsFoundWithoutAPadAtStart)
{
    CaptureTarget& target = this->m_target;
    this->Start();
    ASSERT_EQ(this->LastPad(), -1);
    const int pad = this->m_backend.Attach("Newcomer");
    ASSERT_TRUE(target.WaitFor<DeviceAdded>(1, 1s));
    StoreShared(this->Record(0).m_padMsg[8], 44);
    this->m_backend.SetButton(pad, 4, true);
    ASSERT_TRUE(target.WaitFor<PadEvent>(1));
    EXPECT_EQ(this->m_pty.Read(9), zumi_test::ExpectedFrame(44));
    const std::vector<NotifyEvent> expected = {
        DeviceAdded{&this->Record(0)},
        PadEvent{&this->Record(0), 8},
    };
    EXPECT_EQ(target.Events(), expected);
}

// Unplugged while Up (the D-pad) and "Button 3" are held: the robot must
// stop, so both breaks go out at once, in the usual order.
TYPED_TEST(PadInputTest, UnpluggedWhileHeldSendsTheBreaksOfItsHeldControls)
{
    CaptureTarget& target = this->m_target;
    this->m_backend.Attach("Staying Pad");
    const int leaving = this->m_backend.Attach("Leaving Pad");
    this->Start();
    CDevInfo& record = this->Record(1);
    StoreShared(record.m_padMsg[0], 10);  // Up
    StoreShared(record.m_padMsg[24], 11); // Up break
    StoreShared(record.m_padMsg[6], 12);  // Button 3
    StoreShared(record.m_padMsg[30], 13); // Button 3 break

    this->m_backend.HoldUp(leaving);
    this->m_backend.SetButton(leaving, 2, true);
    ASSERT_TRUE(target.WaitFor<PadEvent>(2));
    Bytes makes = zumi_test::ExpectedFrame(10);
    const Bytes b3 = zumi_test::ExpectedFrame(12);
    makes.insert(makes.end(), b3.begin(), b3.end());
    EXPECT_EQ(this->m_pty.Read(18), makes);

    this->m_backend.UnplugLast();
    EXPECT_TRUE(target.WaitFor<PadEvent>(4, 1s))
        << "no break after the unplug: " << target.Count<PadEvent>() << " events";
    Bytes breaks = zumi_test::ExpectedFrame(11);
    const Bytes b3Break = zumi_test::ExpectedFrame(13);
    breaks.insert(breaks.end(), b3Break.begin(), b3Break.end());
    EXPECT_EQ(this->m_pty.ReadAll(200ms), breaks);
    const std::vector<PadEvent> pad = {
        {&record, 0},
        {&record, 6},
        {&record, 24},
        {&record, 30},
    };
    EXPECT_EQ(target.Events<PadEvent>(), pad);
    ASSERT_TRUE(target.WaitFor<DeviceState>(1));
    const std::vector<NotifyEvent> after = target.Events();
    ASSERT_EQ(after.size(), 2u + 4u + 1u);
    EXPECT_EQ(after.back(), NotifyEvent(DeviceState{&record, DevicePresence::Unplugged}))
        << "the unplug is told after the breaks";
    EXPECT_EQ(record.m_nInstance, 2) << "the record stays";
    EXPECT_EQ(LoadShared(record.m_padMsg[30]), 13) << "with its mapping";
    const auto lock = CPadInputPeer::Lock(*this->m_manager);
    EXPECT_EQ(record.m_pDevice2, nullptr) << "its device is let go";
    EXPECT_EQ(LoadShared(record.m_padDirDown[0]), CONTROL_UP);
    EXPECT_EQ(LoadShared(record.m_padBtnDown[2]), CONTROL_UP);
}

// The same pad plugged in again takes its old record back and drives again;
// nothing new is announced.
TYPED_TEST(PadInputTest, PluggedInAgainTakesItsOldRecordBack)
{
    CaptureTarget& target = this->m_target;
    this->m_backend.Attach("Staying Pad");
    this->m_backend.Attach("Wandering Pad");
    this->Start();
    CDevInfo& record = this->Record(1);
    StoreShared(record.m_padMsg[7], 31); // Button 4
    StoreShared(record.m_padMsg[31], 32);

    this->m_backend.UnplugLast();
    ASSERT_TRUE(target.WaitFor<DeviceState>(1));
    const int again = this->m_backend.Attach("Wandering Pad");
    ASSERT_TRUE(target.WaitFor<DeviceState>(2, 1s)) << "not seen within 1 s";
    EXPECT_EQ(this->LastPad(), 1) << "no new record";

    this->m_backend.SetButton(again, 3, true);
    ASSERT_TRUE(target.WaitFor<PadEvent>(1));
    this->m_backend.SetButton(again, 3, false);
    ASSERT_TRUE(target.WaitFor<PadEvent>(2));
    Bytes frames = zumi_test::ExpectedFrame(31);
    const Bytes breakFrame = zumi_test::ExpectedFrame(32);
    frames.insert(frames.end(), breakFrame.begin(), breakFrame.end());
    EXPECT_EQ(this->m_pty.Read(18), frames);

    const std::vector<NotifyEvent> expected = {
        DeviceAdded{&this->Record(0)},
        DeviceAdded{&record},
        DeviceState{&record, DevicePresence::Unplugged},
        DeviceState{&record, DevicePresence::PluggedIn},
        PadEvent{&record, 7},
        PadEvent{&record, 31},
    };
    EXPECT_EQ(target.Events(), expected);
}

// ---- SDL only ----

class PadInputSdlTest : public PadInputTest<SdlBackend> {};

TEST_F(PadInputSdlTest, SeveralManagerLifetimesShareTheSubsystem)
{
    const int pad = m_backend.Attach("Pad");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CaptureTarget target;
        auto manager = std::make_unique<CPadInput>(&target, &m_link, std::make_unique<CSdlGamepadSystem>());
        ASSERT_EQ(CPadInputPeer::LastPad(*manager), 0);
        m_backend.SetButton(pad, round, true);
        ASSERT_TRUE(target.WaitFor<PadEvent>(1));
        m_backend.SetButton(pad, round, false);
        ASSERT_TRUE(target.WaitFor<PadEvent>(2));
        const std::vector<PadEvent> events = target.Events<PadEvent>();
        EXPECT_EQ(events[0].code, 4 + round);
        EXPECT_EQ(events[1].code, 28 + round);
        target.Close();
        manager.reset();
        ASSERT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
        ASSERT_EQ(SDL_NumJoysticks(), 1);
    }
}

// ---- on the fake library ----

class PadInputFakeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_target.Close();
        m_manager.reset();
    }

    std::unique_ptr<CPadInput> Start(std::unique_ptr<CFakeGamepadSystem> system)
    {
        return std::make_unique<CPadInput>(&m_target, nullptr, std::move(system));
    }

    CaptureTarget m_target;
    std::unique_ptr<CPadInput> m_manager;
};

TEST_F(PadInputFakeTest, PadWhoseSetUpFailsIsSkippedAndTheNextTakesItsRecord)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    system->AddPad("A");
    system->AddPad("B", true);
    auto c = system->AddPad("C");
    m_manager = Start(std::move(system));

    ASSERT_EQ(CPadInputPeer::LastPad(*m_manager), 1);
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 0).m_strName, "A");
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 0).m_nInstance, 1);
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 1).m_strName, "C");
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 1).m_nInstance, 2);
    const std::vector<NotifyEvent> added = {
        DeviceAdded{&CPadInputPeer::Record(*m_manager, 0)},
        DeviceAdded{&CPadInputPeer::Record(*m_manager, 1)},
    };
    EXPECT_EQ(m_target.Events(), added);

    c->SetButton(19, true);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(1));
    EXPECT_EQ(m_target.Events<PadEvent>()[0], (PadEvent{&CPadInputPeer::Record(*m_manager, 1), 23}));
}

TEST_F(PadInputFakeTest, SixteenRecordsAtMostAndTheEnumerationEndsThere)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    system->AddPad("Broken", true);
    std::vector<std::shared_ptr<CFakeGamepad>> pads;
    for (int i = 1; i <= 18; ++i)
        pads.push_back(system->AddPad("Pad " + std::to_string(i)));
    m_manager = Start(std::move(system));

    ASSERT_EQ(CPadInputPeer::LastPad(*m_manager), 15);
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 15).m_strName, "Pad 16");
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 15).m_nInstance, 16);
    EXPECT_EQ(m_target.Count<DeviceAdded>(), 16u);
    const std::vector<std::string> entries = log->Entries();
    EXPECT_EQ(entries.back(), "setup Pad 16") << "pads 17 and 18 are never opened";
    EXPECT_FALSE(pads[16]->IsAcquired());
    EXPECT_TRUE(pads[15]->IsAcquired());
}

TEST_F(PadInputFakeTest, DestructionReleasesEveryPadThenTheLibrary)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    system->AddPad("A");
    system->AddPad("B", true);
    auto c = system->AddPad("C");
    m_manager = Start(std::move(system));
    m_target.Close();
    m_manager.reset();

    const std::vector<std::string> expected = {
        "init",      "setup A",     "setup B",   "setup C",  "unacquire A",
        "release A", "unacquire C", "release C", "shutdown",
    };
    EXPECT_EQ(log->Entries(), expected);
    EXPECT_FALSE(c->IsAcquired());
}

// The library reads all pads once per pass (one SDL update serves them all),
// so each pass begins with BeginPass and then polls every pad once.
TEST_F(PadInputFakeTest, EachPassBeginsOnceThenPollsEveryPad)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    auto a = system->AddPad("A");
    auto b = system->AddPad("B");
    m_manager = Start(std::move(system));
    a->SetButton(0, true);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(1));
    m_target.Close();
    m_manager.reset();
    EXPECT_GE(log->Passes(), 1);
    EXPECT_EQ(a->PollCount(), log->Passes());
    EXPECT_EQ(b->PollCount(), log->Passes());
}

TEST_F(PadInputFakeTest, LibraryThatCannotStartThrowsAndStartsNothing)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    system->AddPad("A");
    system->FailInit(true);
    try {
        Start(std::move(system));
        FAIL() << "no error thrown";
    } catch (const CMyError& e) {
        EXPECT_EQ(e.GetText(), "Unable to create DirectInput");
    }
    EXPECT_EQ(log->Entries(), (std::vector<std::string>{"init"}));
    EXPECT_EQ(m_target.Count(), 0u);
}

TEST_F(PadInputFakeTest, EnumerationFailureThrowsAndShutsTheLibraryDown)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    system->AddPad("A");
    system->FailEnum(true);
    try {
        Start(std::move(system));
        FAIL() << "no error thrown";
    } catch (const CMyError& e) {
        EXPECT_EQ(e.GetText(), "Unable to Enunerate DirectInput Devices");
    }
    EXPECT_EQ(log->Entries(), (std::vector<std::string>{"init", "shutdown"}));
    EXPECT_EQ(m_target.Count(), 0u);
}

// Without a pad the manager still starts its poll thread, which sleeps at
// the idle cadence and stops at once when the manager goes.
TEST_F(PadInputFakeTest, NoPadsStillRunsAndStops)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    m_manager = Start(std::move(system));
    EXPECT_EQ(CPadInputPeer::LastPad(*m_manager), -1);
    ASSERT_TRUE(log->WaitSleeps(1, 5s)) << "the poll thread never went to sleep";
    EXPECT_EQ(log->Sleeps()[0], (CFakeGamepadLog::Sleep{PAD_IDLE_INTERVAL, 0}));
    m_manager.reset();
    EXPECT_EQ(log->Entries(), (std::vector<std::string>{"init", "shutdown"}));
    EXPECT_EQ(m_target.Count(), 0u);
}

// Unplugged with a direction and two buttons held: the breaks in the usual
// order, then the news; the device is released at once and never polled again.
TEST_F(PadInputFakeTest, UnpluggedPadBreaksWhatItHoldsAndIsReleased)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    auto a = system->AddPad("A");
    auto b = system->AddPad("B");
    m_manager = Start(std::move(system));
    CDevInfo& record = CPadInputPeer::Record(*m_manager, 1);
    b->SetAxes(1000, 0);
    b->SetButton(0, true);
    b->SetButton(19, true);
    b->SetButton(20, true); // button 21: never reported
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(3));

    b->Unplug();
    ASSERT_TRUE(m_target.WaitFor<DeviceState>(1));
    const int polls = b->PollCount();
    const std::vector<NotifyEvent> expected = {
        PadEvent{&record, 2},
        PadEvent{&record, 4},
        PadEvent{&record, 23},
        PadEvent{&record, 26},
        PadEvent{&record, 28},
        PadEvent{&record, 47},
        DeviceState{&record, DevicePresence::Unplugged},
    };
    const std::vector<NotifyEvent> all = m_target.Events();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(std::vector<NotifyEvent>(all.begin() + 2, all.end()), expected);
    m_target.Clear();
    {
        const auto lock = CPadInputPeer::Lock(*m_manager);
        EXPECT_EQ(record.m_pDevice2, nullptr);
        EXPECT_EQ(record.m_padDirDown[2], 0);
        EXPECT_EQ(record.m_padBtnDown[0], 0);
        EXPECT_EQ(record.m_padBtnDown[19], 0);
    }
    const std::vector<std::string> entries = log->Entries();
    EXPECT_EQ(entries.back(), "release B") << "released on unplugging, without an unacquire";

    // The other pad keeps working; the unplugged one is no longer read.
    a->SetButton(1, true);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(1));
    EXPECT_EQ(b->PollCount(), polls);
    m_target.Close();
    m_manager.reset();
    const std::vector<std::string> end = log->Entries();
    EXPECT_EQ(std::count(end.begin(), end.end(), "release B"), 1);
}

// Pads that come back: the first unplugged record with the same id and name
// takes a pad again; any other pad gets a new record, announced.
TEST_F(PadInputFakeTest, PluggedInAgainTakesTheFirstFreeRecordOfItsIdAndName)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    CFakeGamepadSystem* plug = system.get(); // AddPad from this thread: a pad plugged in
    std::shared_ptr<CFakeGamepad> twin1 = system->AddPad("Twin", false, "guid-t");
    std::shared_ptr<CFakeGamepad> twin2 = system->AddPad("Twin", false, "guid-t");
    system->AddPad("Other");
    m_manager = Start(std::move(system));
    const auto state = [&](int record, DevicePresence presence) {
        return DeviceState{&CPadInputPeer::Record(*m_manager, record), presence};
    };

    // Only the second twin is gone: it is the one free record.
    twin2->Unplug();
    ASSERT_TRUE(m_target.WaitFor<DeviceState>(1));
    twin2 = plug->AddPad("Twin", false, "guid-t");
    ASSERT_TRUE(m_target.WaitFor<DeviceState>(2));
    EXPECT_EQ(
        m_target.Events<DeviceState>(),
        (std::vector<DeviceState>{state(1, DevicePresence::Unplugged), state(1, DevicePresence::PluggedIn)}));

    // Both gone: the first comer takes record 0, the next record 1.
    twin1->Unplug();
    twin2->Unplug();
    ASSERT_TRUE(m_target.WaitFor<DeviceState>(4));
    m_target.Clear();
    std::shared_ptr<CFakeGamepad> back = plug->AddPad("Twin", false, "guid-t");
    ASSERT_TRUE(m_target.WaitFor<DeviceState>(1));
    EXPECT_EQ(m_target.Events(), (std::vector<NotifyEvent>{state(0, DevicePresence::PluggedIn)}));
    back->SetButton(2, true);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(1));
    EXPECT_EQ(m_target.Events<PadEvent>()[0], (PadEvent{&CPadInputPeer::Record(*m_manager, 0), 6}));

    // The same name with another id, or the same id with another name, is
    // another pad: new records 4 and 5.
    m_target.Clear();
    plug->AddPad("Twin", false, "guid-u");
    plug->AddPad("Twin Mk II", false, "guid-t");
    ASSERT_TRUE(m_target.WaitFor<DeviceAdded>(2));
    const auto lock = CPadInputPeer::Lock(*m_manager);
    EXPECT_EQ(CPadInputPeer::LastPad(*m_manager), 4);
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 3).m_nInstance, 4);
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 4).m_strName, "Twin Mk II");
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 4).m_nInstance, 5);
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 1).m_pDevice2, nullptr) << "the second twin is still away";
    EXPECT_EQ(m_target.Count<DeviceState>(), 0u);
}

// Sixteen records in all, whether the pads came at start or later: a pad
// beyond them is never opened, even while a record of another pad is free.
TEST_F(PadInputFakeTest, SixteenRecordsStayTheLimitForPadsPluggedInLater)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    CFakeGamepadSystem* plug = system.get();
    auto log = system->Log();
    std::vector<std::shared_ptr<CFakeGamepad>> pads;
    for (int i = 1; i <= 15; ++i)
        pads.push_back(system->AddPad("Pad " + std::to_string(i)));
    m_manager = Start(std::move(system));

    plug->AddPad("Pad 16");
    ASSERT_TRUE(m_target.WaitFor<DeviceAdded>(16));
    pads[0]->Unplug();
    ASSERT_TRUE(m_target.WaitFor<DeviceState>(1));
    auto extra = plug->AddPad("Pad 17");
    // A press on pad 2 marks a pass that has seen pad 17 too.
    pads[1]->SetButton(0, true);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(1));
    pads[1]->SetButton(0, false);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(2));

    const auto lock = CPadInputPeer::Lock(*m_manager);
    EXPECT_EQ(CPadInputPeer::LastPad(*m_manager), 15);
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 15).m_strName, "Pad 16");
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 15).m_nInstance, 16);
    EXPECT_EQ(m_target.Count<DeviceAdded>(), 16u);
    const std::vector<std::string> entries = log->Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "setup Pad 17"), 0) << "pad 17 is never opened";
    EXPECT_FALSE(extra->IsAcquired());
}

// A pad that comes back but cannot be set up leaves its record unplugged.
TEST_F(PadInputFakeTest, PadThatComesBackButFailsToSetUpStaysAway)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    CFakeGamepadSystem* plug = system.get();
    auto a = system->AddPad("A");
    auto b = system->AddPad("B");
    m_manager = Start(std::move(system));
    b->Unplug();
    ASSERT_TRUE(m_target.WaitFor<DeviceState>(1));
    plug->AddPad("B", true);
    a->SetButton(0, true);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(1));
    a->SetButton(0, false);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(2));
    EXPECT_EQ(m_target.Count<DeviceState>(), 1u);
    const auto lock = CPadInputPeer::Lock(*m_manager);
    EXPECT_EQ(CPadInputPeer::LastPad(*m_manager), 1);
    EXPECT_EQ(CPadInputPeer::Record(*m_manager, 1).m_pDevice2, nullptr);
}

// With no pad attached the thread only watches for one being plugged in, at
// the idle cadence instead of every 10 ms pass.
TEST_F(PadInputFakeTest, WithoutPadsTheThreadWakesOnlyAtTheIdleCadence)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    m_manager = Start(std::move(system));
    std::this_thread::sleep_for(1s);
    const int passes = log->Passes();
    EXPECT_LE(passes, 10) << passes << " passes in 1 s without a pad";
    EXPECT_GE(passes, 1) << "the thread must still look for new pads";
}

// The same through the seam, without timing: the fake library records each
// sleep the poll thread asks for. Without a pad every sleep is the idle one
// and exactly one pass runs between two sleeps (nothing else wakes the
// thread); a pad plugged in brings the 10 ms sleeps, and unplugging it the
// idle ones again.
TEST_F(PadInputFakeTest, EachSleepIsTheIdleOneWithoutAPadAndThePollOneWithAPad)
{
    static_assert(PAD_IDLE_INTERVAL >= std::chrono::milliseconds(200), "the idle sleep is at least 200 ms");
    using Sleep = CFakeGamepadLog::Sleep;
    auto system = std::make_unique<CFakeGamepadSystem>();
    CFakeGamepadSystem* plug = system.get();
    auto log = system->Log();
    m_manager = Start(std::move(system));

    ASSERT_TRUE(log->WaitSleeps(3, 5s)) << log->Sleeps().size() << " sleeps";
    std::vector<Sleep> sleeps = log->Sleeps();
    const std::vector<Sleep> idle = {{PAD_IDLE_INTERVAL, 0}, {PAD_IDLE_INTERVAL, 1}, {PAD_IDLE_INTERVAL, 2}};
    EXPECT_EQ(std::vector<Sleep>(sleeps.begin(), sleeps.begin() + 3), idle);

    auto pad = plug->AddPad("Newcomer");
    ASSERT_TRUE(m_target.WaitFor<DeviceAdded>(1, 5s));
    ASSERT_TRUE(log->WaitSleeps(log->Sleeps().size() + 5, 5s));
    pad->Unplug();
    ASSERT_TRUE(m_target.WaitFor<DeviceState>(1, 5s));
    ASSERT_TRUE(log->WaitSleeps(log->Sleeps().size() + 2, 5s));

    // Idle, then polling from the pass that found the pad, then idle again
    // from the pass that found it gone; one pass between two sleeps.
    sleeps = log->Sleeps();
    std::vector<long long> runsMs; // the sleep lengths, each run of equal ones once
    for (std::size_t i = 0; i < sleeps.size(); ++i) {
        EXPECT_EQ(sleeps[i].passesBefore, static_cast<int>(i)) << "sleep " << i;
        if (runsMs.empty() || runsMs.back() != sleeps[i].interval.count())
            runsMs.push_back(sleeps[i].interval.count());
    }
    const std::vector<long long> expected = {PAD_IDLE_INTERVAL.count(), PAD_POLL_INTERVAL.count(),
                                             PAD_IDLE_INTERVAL.count()};
    EXPECT_EQ(runsMs, expected);
    const auto polls = std::count_if(sleeps.begin(), sleeps.end(),
                                     [](const Sleep& s) { return s.interval == PAD_POLL_INTERVAL; });
    EXPECT_GE(polls, 5);
}

TEST_F(PadInputFakeTest, ControlHeldAtShutdownSendsNoBreak)
{
    zumi_test::Pty pty;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto pad = system->AddPad("A");
    m_manager = std::make_unique<CPadInput>(&m_target, &link, std::move(system));
    StoreShared(CPadInputPeer::Record(*m_manager, 0).m_padMsg[4], 9);
    StoreShared(CPadInputPeer::Record(*m_manager, 0).m_padMsg[28], 10);
    pad->SetButton(0, true);
    ASSERT_TRUE(m_target.WaitFor<PadEvent>(1));
    m_manager.reset(); // target still open: a break would be delivered
    EXPECT_EQ(m_target.Count<PadEvent>(), 1u);
    EXPECT_EQ(pty.ReadAll(100ms), zumi_test::ExpectedFrame(9));
    link.Close();
}

// The user-interface thread stops the manager while the poll thread waits in
// Notify for it: closing the target first lets the poll thread go, so the
// destructor's join returns.
TEST_F(PadInputFakeTest, StopWhileThePollThreadWaitsInNotify)
{
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto log = system->Log();
    auto pad = system->AddPad("A");
    m_manager = Start(std::move(system));
    m_target.BlockNotify(true);
    pad->SetButton(0, true);
    ASSERT_TRUE(m_target.WaitInside()) << "the poll thread never reached Notify";

    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread stopper([&] {
        m_target.Close();
        m_manager.reset();
        stopped.set_value();
    });
    if (done.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the destructor did not return: deadlock";
        std::abort(); // cannot recover from a stuck join
    }
    stopper.join();
    EXPECT_EQ(m_target.Dropped(), 1u);
    EXPECT_EQ(m_target.Count<PadEvent>(), 0u);
    EXPECT_EQ(log->Entries().back(), "shutdown");
}

} // namespace
