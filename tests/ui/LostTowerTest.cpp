// test-labels: threads
// A tower pulled out mid-drive, and plugged in again. The real main window,
// offscreen, drives through a tower reached by a path that leads to a pty:
// a --port path (the virtual tower's --link) or the USB tower node behind a
// "USB1" name. The tower's pty is closed (every write then fails with EIO),
// and a new one is made at the same path: the window says the tower is
// lost and where, shows no box, keeps Comms ticked, finds the tower again by
// itself and drives on without a click. Comms off stops looking for it.
#include <gtest/gtest.h>

#include <QLabel>

#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "common/SharedBytes.h"
#include "link/RCXComm.h"
#include "platform/KeyboardState.h"
#include "platform/PortName.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/TestEnv.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;

using zumi_test::SCAN_KEY_A;
constexpr std::uint8_t KEY_MAKE = 44;
constexpr std::uint8_t KEY_BREAK = 45;

// Points the symbolic link `path` at `target`, replacing what was there in one step.
bool PointAt(const std::string& path, const std::string& target)
{
    const std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    return ::symlink(target.c_str(), tmp.c_str()) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
}

// Whether the link has set the tower's line up on this pty (2400 baud, odd parity).
bool LineSetUp(const zumi_test::Pty& pty)
{
    termios t{};
    return ::tcgetattr(pty.MasterFd(), &t) == 0 && ::cfgetospeed(&t) == B2400 && (t.c_cflag & PARODD);
}

struct TowerCase {
    const char* name;
    bool usbName; // "USB1" leading to the node, else the node's path as the port
};

void PrintTo(const TowerCase& c, std::ostream* os)
{
    *os << c.name;
}

class LostTower : public ::testing::TestWithParam<TowerCase> {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        SystemKeyboard().ReleaseAll();
        node = zumi_test::MakeTempDir("tower") + "/rcx-tower";
        tower = std::make_unique<zumi_test::Pty>();
        ASSERT_TRUE(PointAt(node, tower->SlavePath()));
        std::string port = node;
        where = node;
        if (GetParam().usbName) {
            ::setenv(USB_TOWER_ENV, node.c_str(), 1);
            port = "USB1";
            where = "USB1 = " + node;
        }
        CServices services = zumi_test::TestServices();
        services.makeGamepads = nullptr; // the keyboard drives
        frame = std::make_unique<CMainFrame>(services);
        frame->SetPortOverride(port);
        ASSERT_TRUE(zumi_test::ShowActive(frame.get()));
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return !frame->StartupPending(); }, 3s));
        ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
        ASSERT_TRUE(frame->Link()->IsOpen());
        // Painting is not under test (see EndToEndTest): the thread sanitizer
        // cannot see the hand-offs of Qt's own painting threads.
        frame->setUpdatesEnabled(false);
        view = frame->GetActiveView();
        CDevInfo* keyboard = zumi_test::DeviceOnLine(*view, QStringLiteral("Keyboard:1"));
        ASSERT_NE(keyboard, nullptr);
        StoreShared(keyboard->m_keyMsg[SCAN_KEY_A], KEY_MAKE);
        StoreShared(keyboard->m_keyMsg[KEY_BREAK_OFFSET + SCAN_KEY_A], KEY_BREAK);
        ASSERT_EQ(LinkPane(), "Tower: " + where + " (on)");
    }

    void TearDown() override
    {
        if (frame) {
            frame->close();
            frame.reset();
        }
        ::setenv(USB_TOWER_ENV, (zumi_test::TempRoot() + "/no-usb-tower").c_str(), 1);
        SystemKeyboard().ReleaseAll();
    }

    std::string LinkPane() const { return zumi_test::PaneNamed(*frame, "linkPane")->toolTip().toStdString(); }
    std::string MessagePane() const
    {
        // The pane cuts a long message to its width; the tooltip holds it whole.
        return zumi_test::PaneNamed(*frame, "messagePane")->toolTip().toStdString();
    }
    std::vector<std::string> LogLines() const { return zumi_test::LogLines(*view); }

    // One press and release of A; the bytes that reach `at` meanwhile.
    std::vector<std::uint8_t> Tap(zumi_test::Pty& at)
    {
        zumi_test::SendKeyA(frame.get(), QEvent::KeyPress);
        std::vector<std::uint8_t> got = Drain(at, 80ms);
        zumi_test::SendKeyA(frame.get(), QEvent::KeyRelease);
        const std::vector<std::uint8_t> more = Drain(at, 80ms);
        got.insert(got.end(), more.begin(), more.end());
        return got;
    }
    std::vector<std::uint8_t> Drain(zumi_test::Pty& at, std::chrono::milliseconds span)
    {
        std::vector<std::uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<std::uint8_t> more = at.Read(64, 5ms);
            got.insert(got.end(), more.begin(), more.end());
            zumi_test::ProcessEvents();
            if (at.MasterFd() < 0)
                std::this_thread::sleep_for(5ms); // a pulled-out tower has nothing to wait on
        }
        return got;
    }
    // Pulls the tower out mid-drive: its pty goes, and so does the node.
    void PullOut()
    {
        tower->CloseMaster();
        ::unlink(node.c_str());
    }
    // Plugs a new tower in at the same path.
    void PlugIn()
    {
        tower = std::make_unique<zumi_test::Pty>();
        ASSERT_TRUE(PointAt(node, tower->SlavePath()));
    }

    std::string LostText() const
    {
        return "The tower on " + where +
               " stopped answering (Input/output error). Trying it again every second.";
    }
    std::string FoundText() const { return "The tower on " + where + " answers again."; }

    zumi_test::MessageCapture boxes;
    std::string node;
    std::string where;
    std::unique_ptr<zumi_test::Pty> tower;
    std::unique_ptr<CMainFrame> frame;
    CTolvixView* view = nullptr;
};

TEST_P(LostTower, IsSeenAndFoundAgainWithoutAClick)
{
    ASSERT_EQ(Tap(*tower), zumi_test::ExpectedFrames({KEY_MAKE, KEY_BREAK}))
        << "driving before the tower is pulled out";
    PullOut();
    zumi_test::SendKeyA(frame.get(), QEvent::KeyPress); // the first frame that fails

    ASSERT_TRUE(zumi_test::PumpUntil([&] { return LinkPane() == "Tower: " + where + " (lost)"; }, 2s))
        << LinkPane();
    EXPECT_EQ(MessagePane(), LostText());
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), LostText()), 1) << "one line, however many frames fail";
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
    EXPECT_TRUE(zumi_test::CommsBox(*view)->isChecked());
    zumi_test::SendKeyA(frame.get(), QEvent::KeyRelease);
    Drain(*tower, 100ms);

    PlugIn();
    // Found again within about a second, while the key is not touched.
    ASSERT_TRUE(zumi_test::PumpUntil([&] { return LinkPane() == "Tower: " + where + " (on)"; }, 3s))
        << LinkPane();
    EXPECT_EQ(LogLines().back(), FoundText());
    EXPECT_EQ(MessagePane(), FoundText());
    EXPECT_TRUE(zumi_test::CommsBox(*view)->isChecked());
    if (!GetParam().usbName) {
        EXPECT_TRUE(LineSetUp(*tower)) << "the serial set-up runs again";
    }
    // Frames dropped meanwhile stay dropped; new ones flow.
    EXPECT_TRUE(Drain(*tower, 50ms).empty());
    EXPECT_EQ(Tap(*tower), zumi_test::ExpectedFrames({KEY_MAKE, KEY_BREAK}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_P(LostTower, CommsOffStopsLookingForIt)
{
    ASSERT_EQ(Tap(*tower), zumi_test::ExpectedFrames({KEY_MAKE, KEY_BREAK}));
    PullOut();
    Tap(*tower);
    ASSERT_TRUE(zumi_test::PumpUntil([&] { return LinkPane() == "Tower: " + where + " (lost)"; }, 2s))
        << LinkPane();
    zumi_test::ClickWidget(zumi_test::CommsBox(*view));
    EXPECT_EQ(LinkPane(), "Tower: " + where + " (off)");
    PlugIn();
    // Two chances to look again pass by: it stays off and the new tower untouched.
    Drain(*tower, 2500ms);
    EXPECT_EQ(LinkPane(), "Tower: " + where + " (off)");
    EXPECT_FALSE(frame->Link()->IsOpen());
    if (!GetParam().usbName) {
        EXPECT_FALSE(LineSetUp(*tower));
    }
    EXPECT_TRUE(Tap(*tower).empty());
    // Comms on opens it as usual.
    zumi_test::ClickWidget(zumi_test::CommsBox(*view));
    EXPECT_EQ(LinkPane(), "Tower: " + where + " (on)");
    EXPECT_EQ(Tap(*tower), zumi_test::ExpectedFrames({KEY_MAKE, KEY_BREAK}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, LostTower,
                         ::testing::Values(TowerCase{"VirtualTowerLink", false},
                                           TowerCase{"UsbTowerNode", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
