// The gamepad manager: set-up, announcement, the poll thread, and a stop
// that cannot deadlock with a busy user-interface thread.
// test-labels: threads
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/MyError.h"
#include "common/SharedBytes.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/FakeGamepads.h"
#include "support/CaptureTarget.h"
#include "support/Pty.h"
#include "support/VirtualPads.h"

namespace {

using zumi_test::CaptureTarget;
using namespace std::chrono_literals;

std::uintptr_t Addr(const CDevInfo& record)
{
    return reinterpret_cast<std::uintptr_t>(&record);
}

// ---- through SDL virtual joysticks ----

class PadInputSdlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_pads.SkipReason().empty())
            GTEST_SKIP() << m_pads.SkipReason();
        ASSERT_TRUE(m_link.Open(m_pty.SlavePath()));
    }
    void TearDown() override
    {
        m_target.Close();
        m_manager.reset();
        m_link.Close();
    }

    CaptureTarget m_target;
    zumi_test::Pty m_pty;
    CRCXComm m_link;
    zumi_test::VirtualPads m_pads;
    std::unique_ptr<CPadInput> m_manager;
};

TEST_F(PadInputSdlTest, ThreePadsAnnouncedInOrderThenAButtonOnTheSecondSendsAndNotifies)
{
    m_pads.Attach("Pad One");
    const int second = m_pads.Attach("Pad Two");
    m_pads.Attach("Pad Three");

    m_manager = std::make_unique<CPadInput>(&m_target, &m_link);
    ASSERT_EQ(m_manager->m_nLastPad, 2);
    const char* const names[] = {"Pad One", "Pad Two", "Pad Three"};
    for (int i = 0; i < 3; ++i) {
        const CDevInfo& r = m_manager->m_pads[i];
        EXPECT_EQ(r.m_nInstance, i + 1);
        EXPECT_EQ(r.m_strName, names[i]);
        EXPECT_EQ(r.m_nType, DEVTYPE_PAD);
        EXPECT_EQ(r.m_pOwner, m_manager.get());
        EXPECT_NE(r.m_pDevice2, nullptr);
    }
    EXPECT_EQ(m_manager->m_pads[3].m_pDevice2, nullptr);

    CDevInfo& record = m_manager->m_pads[1];
    StoreShared(record.m_padMsg[8], 42);
    StoreShared(record.m_padMsg[32], 43);

    m_pads.SetButton(second, 4, true); // "Button 5"
    ASSERT_TRUE(m_target.WaitFor(WM_PAD_EVENT, 1));
    EXPECT_EQ(m_pty.Read(9), zumi_test::ExpectedFrame(42));
    m_pads.SetButton(second, 4, false);
    ASSERT_TRUE(m_target.WaitFor(WM_PAD_EVENT, 2));
    EXPECT_EQ(m_pty.Read(9), zumi_test::ExpectedFrame(43));
    std::this_thread::sleep_for(50ms); // a few more passes: nothing else may come
    EXPECT_TRUE(m_pty.ReadAll(50ms).empty());

    const std::vector<CaptureTarget::Event> expected = {
        {WM_DEVICE_ADDED, Addr(m_manager->m_pads[0]), 0},
        {WM_DEVICE_ADDED, Addr(m_manager->m_pads[1]), 0},
        {WM_DEVICE_ADDED, Addr(m_manager->m_pads[2]), 0},
        {WM_PAD_EVENT, Addr(record), 8},
        {WM_PAD_EVENT, Addr(record), 32},
    };
    EXPECT_EQ(m_target.Events(), expected);
}

TEST_F(PadInputSdlTest, PadAttachedAfterStartProducesNothing)
{
    const int early = m_pads.Attach("Early Pad");
    m_manager = std::make_unique<CPadInput>(&m_target, &m_link);
    ASSERT_EQ(m_manager->m_nLastPad, 0);

    const int late = m_pads.Attach("Late Pad");
    m_pads.SetButton(late, 0, true);
    m_pads.SetHat(late, SDL_HAT_UP);
    std::this_thread::sleep_for(30ms);
    // A press on the early pad marks a pass that has seen the late pad's state.
    m_pads.SetButton(early, 1, true);
    ASSERT_TRUE(m_target.WaitFor(WM_PAD_EVENT, 1));
    std::this_thread::sleep_for(30ms);

    EXPECT_EQ(m_manager->m_nLastPad, 0);
    const std::vector<CaptureTarget::Event> expected = {
        {WM_DEVICE_ADDED, Addr(m_manager->m_pads[0]), 0},
        {WM_PAD_EVENT, Addr(m_manager->m_pads[0]), 5},
    };
    EXPECT_EQ(m_target.Events(), expected);
}

TEST_F(PadInputSdlTest, SeveralManagerLifetimesShareTheSubsystem)
{
    const int pad = m_pads.Attach("Pad");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CaptureTarget target;
        auto manager = std::make_unique<CPadInput>(&target, &m_link);
        ASSERT_EQ(manager->m_nLastPad, 0);
        m_pads.SetButton(pad, round, true);
        ASSERT_TRUE(target.WaitFor(WM_PAD_EVENT, 1));
        m_pads.SetButton(pad, round, false);
        ASSERT_TRUE(target.WaitFor(WM_PAD_EVENT, 2));
        const std::vector<CaptureTarget::Event> events = target.Events(WM_PAD_EVENT);
        EXPECT_EQ(events[0].lParam, 4 + round);
        EXPECT_EQ(events[1].lParam, 28 + round);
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

    ASSERT_EQ(m_manager->m_nLastPad, 1);
    EXPECT_EQ(m_manager->m_pads[0].m_strName, "A");
    EXPECT_EQ(m_manager->m_pads[0].m_nInstance, 1);
    EXPECT_EQ(m_manager->m_pads[1].m_strName, "C");
    EXPECT_EQ(m_manager->m_pads[1].m_nInstance, 2);
    const std::vector<CaptureTarget::Event> added = {
        {WM_DEVICE_ADDED, Addr(m_manager->m_pads[0]), 0},
        {WM_DEVICE_ADDED, Addr(m_manager->m_pads[1]), 0},
    };
    EXPECT_EQ(m_target.Events(), added);

    c->SetButton(19, true);
    ASSERT_TRUE(m_target.WaitFor(WM_PAD_EVENT, 1));
    EXPECT_EQ(m_target.Events(WM_PAD_EVENT)[0],
              (CaptureTarget::Event{WM_PAD_EVENT, Addr(m_manager->m_pads[1]), 23}));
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

    ASSERT_EQ(m_manager->m_nLastPad, 15);
    EXPECT_EQ(m_manager->m_pads[15].m_strName, "Pad 16");
    EXPECT_EQ(m_manager->m_pads[15].m_nInstance, 16);
    EXPECT_EQ(m_target.Count(WM_DEVICE_ADDED), 16u);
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
    ASSERT_TRUE(m_target.WaitFor(WM_PAD_EVENT, 1));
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

TEST_F(PadInputFakeTest, NoPadsStillRunsAndStops)
{
    m_manager = Start(std::make_unique<CFakeGamepadSystem>());
    EXPECT_EQ(m_manager->m_nLastPad, -1);
    std::this_thread::sleep_for(30ms);
    m_manager.reset();
    EXPECT_EQ(m_target.Count(), 0u);
}

TEST_F(PadInputFakeTest, ControlHeldAtShutdownSendsNoBreak)
{
    zumi_test::Pty pty;
    CRCXComm link;
    ASSERT_TRUE(link.Open(pty.SlavePath()));
    auto system = std::make_unique<CFakeGamepadSystem>();
    auto pad = system->AddPad("A");
    m_manager = std::make_unique<CPadInput>(&m_target, &link, std::move(system));
    StoreShared(m_manager->m_pads[0].m_padMsg[4], 9);
    StoreShared(m_manager->m_pads[0].m_padMsg[28], 10);
    pad->SetButton(0, true);
    ASSERT_TRUE(m_target.WaitFor(WM_PAD_EVENT, 1));
    m_manager.reset(); // target still open: a break would be delivered
    EXPECT_EQ(m_target.Count(WM_PAD_EVENT), 1u);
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
    EXPECT_EQ(m_target.Count(WM_PAD_EVENT), 0u);
    EXPECT_EQ(log->Entries().back(), "shutdown");
}

} // namespace
