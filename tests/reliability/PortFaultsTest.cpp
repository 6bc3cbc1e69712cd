// test-labels: threads
// Tower faults while the keyboard and gamepad poll threads send: the tower
// vanishes (EIO), nobody reads it (the buffer stays full), and a port that
// was listed is gone by the time it is opened. The whole core runs on a pty
// with the keyboard table and fake pads fed by a feeder thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreRig.h"
#include "common/Notify.h"
#include "link/RCXFrame.h"
#include "platform/PortAdvice.h"
#include "support/CaptureTarget.h"
#include "support/InputPeers.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using zumi_reliability::CInputFeeder;
using zumi_reliability::CWatchdog;
using zumi_test::CaptureTarget;
using zumi_test::Pty;
using Bytes = std::vector<std::uint8_t>;

bool IsKeyMessage(std::uint8_t m)
{
    for (int key : zumi_reliability::FED_KEYS)
        if (m == zumi_reliability::KeyMessage(key, true) || m == zumi_reliability::KeyMessage(key, false))
            return true;
    return false;
}

bool IsPadMessage(std::uint8_t m)
{
    for (int b = 0; b < zumi_reliability::FED_BUTTONS; ++b)
        if (m == zumi_reliability::PadMessage(4 + b, true) || m == zumi_reliability::PadMessage(4 + b, false))
            return true;
    return false;
}

// What arrived at a tower: frames by source, and anything that was no frame.
struct TowerTraffic {
    std::size_t keyFrames = 0;
    std::size_t padFrames = 0;
    std::size_t otherFrames = 0;
    std::size_t badFrames = 0;
    std::size_t strayBytes = 0;
};

// Reads the tower until frames of both poll threads have arrived (or the
// watchdog fires); checks every byte belongs to a whole frame of ours.
TowerTraffic ReadUntilBothSourcesArrive(Pty& tower)
{
    TowerTraffic traffic;
    CRCXFrameDecoder decoder;
    while (traffic.keyFrames == 0 || traffic.padFrames == 0) {
        const Bytes bytes = tower.Read(9, 200ms);
        for (const RCXFrameEvent& frame : decoder.Feed(bytes)) {
            if (!frame.good)
                ++traffic.badFrames;
            else if (IsKeyMessage(frame.Message()))
                ++traffic.keyFrames;
            else if (IsPadMessage(frame.Message()))
                ++traffic.padFrames;
            else
                ++traffic.otherFrames;
        }
    }
    traffic.strayBytes = decoder.SkippedBytes();
    return traffic;
}

class PortFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_system = std::make_unique<CFakeGamepadSystem>();
        for (const char* name : {"Fake Pad A", "Fake Pad B"})
            m_fakePads.push_back(m_system->AddPad(name));
        m_link = std::make_unique<CRCXComm>();
    }

    void TearDown() override
    {
        m_watchdog.Arm("shutting the core down", 60);
        m_feeder.reset();
        zumi_reliability::ShutDownCore(m_target, m_pads, m_keyboard, m_link);
        m_watchdog.Disarm();
    }

    // The keyboard input and the gamepad manager, started as the main frame
    // starts them, with the rig's mapping and the feeder running.
    void StartCore()
    {
        m_keyboard = std::make_unique<CKeyboardInput>(&m_target, m_link.get());
        m_pads = std::make_unique<CPadInput>(&m_target, m_link.get(), std::move(m_system));
        ASSERT_EQ(CPadInputPeer::LastPad(*m_pads), 1);
        zumi_reliability::MapCore(*m_keyboard, *m_pads);
        m_feeder = std::make_unique<CInputFeeder>(m_fakePads, nullptr, 0);
    }

    // Waits until both poll threads have notified `more` further events.
    void ExpectBothThreadsKeepNotifying(std::size_t more, const char* when)
    {
        const std::size_t keys = m_target.Count<KeyEvent>();
        const std::size_t pads = m_target.Count<PadEvent>();
        m_watchdog.Arm(std::string("poll threads notifying ") + when, 120);
        EXPECT_TRUE(m_target.WaitFor<KeyEvent>(keys + more, 100s)) << "keyboard thread stalled " << when;
        EXPECT_TRUE(m_target.WaitFor<PadEvent>(pads + more, 100s)) << "gamepad thread stalled " << when;
        m_watchdog.Disarm();
    }

    CWatchdog m_watchdog;
    CaptureTarget m_target;
    std::unique_ptr<CFakeGamepadSystem> m_system;
    std::vector<std::shared_ptr<CFakeGamepad>> m_fakePads;
    std::unique_ptr<CRCXComm> m_link;
    std::unique_ptr<CKeyboardInput> m_keyboard;
    std::unique_ptr<CPadInput> m_pads;
    std::unique_ptr<CInputFeeder> m_feeder;
};

// The tower is unplugged while both threads send: writes fail with EIO, the
// frames are dropped, the threads keep polling and notifying, the link says
// once that the tower is lost, and switching it off and on to a new tower works.
TEST_F(PortFaultsTest, TowerVanishesWhileBothPollThreadsSend)
{
    auto first = std::make_unique<Pty>();
    ASSERT_TRUE(m_link->Open(first->SlavePath()));
    m_link->SetNotifyTarget(&m_target);
    ASSERT_NO_FATAL_FAILURE(StartCore());

    m_watchdog.Arm("frames of both threads at the first tower", 60);
    const TowerTraffic before = ReadUntilBothSourcesArrive(*first);
    m_watchdog.Disarm();
    EXPECT_EQ(before.badFrames, 0u);
    EXPECT_EQ(before.otherFrames, 0u);
    EXPECT_EQ(before.strayBytes, 0u);

    first->CloseMaster(); // from here every write of the link gets EIO
    ExpectBothThreadsKeepNotifying(20, "after the tower vanished");
    // The first failed write lost the tower; the frames after it were dropped.
    EXPECT_EQ(m_link->State(), LinkState::Lost);
    EXPECT_EQ(m_target.Events<TowerState>(), (std::vector<TowerState>{{TowerPresence::Lost, EIO}}));

    // The user switches the link off, plugs in another tower, switches it on.
    m_link->Close();
    EXPECT_FALSE(m_link->IsOpen());
    ExpectBothThreadsKeepNotifying(5, "with the link off");
    Pty second;
    ASSERT_TRUE(m_link->Open(second.SlavePath()));
    m_watchdog.Arm("frames of both threads at the second tower", 60);
    const TowerTraffic after = ReadUntilBothSourcesArrive(second);
    m_watchdog.Disarm();
    EXPECT_EQ(after.badFrames, 0u);
    EXPECT_EQ(after.otherFrames, 0u);
    EXPECT_EQ(after.strayBytes, 0u);
    EXPECT_EQ(m_target.Dropped(), 0u);
}

// Nobody reads the tower and its buffer stays full: every frame waits for its
// deadline and is dropped, yet both threads keep polling and notifying, and
// the core still shuts down (TearDown, under the watchdog).
TEST_F(PortFaultsTest, FullTowerKeepsBothThreadsPolling)
{
    Pty tower;
    // Our own descriptor, opened before the link claims the port exclusively.
    ASSERT_TRUE(tower.OpenFiller());
    ASSERT_TRUE(m_link->Open(tower.SlavePath()));
    ASSERT_GT(tower.FillUntilFull(), 1000u);

    ASSERT_NO_FATAL_FAILURE(StartCore());
    // Each edge now costs its sender a full write deadline, and the two
    // threads take turns at the link's lock; two more edges from each show
    // that every Send came back.
    ExpectBothThreadsKeepNotifying(2, "with the tower full");
    EXPECT_TRUE(m_link->IsOpen());
}

// A port that was listed and is gone by the time it is opened: a tower
// unplugged in between (its pty master closed) or a device link removed.
// Open fails quietly (the caller shows its own box), ChangePort shows its one
// box, and the link stays closed and usable.
TEST_F(PortFaultsTest, PortGoneBetweenListAndOpen)
{
    struct Case {
        const char* what;
        bool viaChangePort;
    };
    const Case cases[] = {
        {"unplugged tower, Open", false},
        {"unplugged tower, ChangePort", true},
        {"removed device link, Open", false},
        {"removed device link, ChangePort", true},
    };
    Pty working;
    ASSERT_TRUE(m_link->Open(working.SlavePath()));
    ASSERT_NO_FATAL_FAILURE(StartCore());
    const std::string folder = zumi_test::MakeTempDir("ports");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string listed;
        std::unique_ptr<Pty> vanishing;
        if (std::string(c.what).find("unplugged") != std::string::npos) {
            vanishing = std::make_unique<Pty>();
            listed = vanishing->SlavePath();
            vanishing->CloseMaster();
        } else {
            Pty target;
            listed = folder + "/ttyTOWER" + std::to_string(n++);
            ASSERT_EQ(::symlink(target.SlavePath().c_str(), listed.c_str()), 0);
            ASSERT_EQ(::unlink(listed.c_str()), 0);
        }

        zumi_test::MessageCapture boxes;
        bool opened;
        if (c.viaChangePort) {
            ASSERT_TRUE(m_link->IsOpen());
            opened = m_link->ChangePort(listed);
        } else {
            m_link->Close();
            opened = m_link->Open(listed);
        }
        EXPECT_FALSE(opened);
        EXPECT_FALSE(m_link->IsOpen());
        EXPECT_EQ(m_link->m_strPort, listed);
        EXPECT_NE(m_link->LastOpenError(), 0);
        if (c.viaChangePort) {
            const std::vector<zumi_test::MessageCapture::Box> want = {
                {"Unable to open change communications port to " + listed + "\n" +
                     PortOpenAdvice(m_link->LastOpenError(), listed, PortAdviceContext::ChangedPort),
                 "Error"}};
            EXPECT_EQ(boxes.Boxes(), want);
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
        ExpectBothThreadsKeepNotifying(3, "with the link closed after the failed open");

        // The link works again with a tower that is there.
        working.ReadAll(50ms);
        ASSERT_TRUE(m_link->Open(working.SlavePath()));
        m_watchdog.Arm("frames after reopening", 60);
        const TowerTraffic again = ReadUntilBothSourcesArrive(working);
        m_watchdog.Disarm();
        EXPECT_EQ(again.badFrames, 0u);
    }
}

} // namespace
