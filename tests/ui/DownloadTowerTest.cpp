// test-labels: threads
// The window's downloads against the real zumi-tower: the kit's drive.nqc
// (compiled by the real nqc) and drive.rcx go over the link's own port, on
// the serial tower with its echo and the USB tower without, while a sender
// keeps sending as a poll thread does; none of its frames reaches the brick
// during the download, and afterwards the window's frames drive the motors.
// A refused block ends in its box; a cancelled download leaves the port to
// the next download.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>

#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "common/UserMessage.h"
#include "link/RCXComm.h"
#include "platform/KeyboardState.h"
#include "platform/PortName.h"
#include "support/MessageCapture.h"
#include "support/Nqc.h"
#include "support/TestEnv.h"
#include "tools/TowerChild.h"
#include "ui/DownloadDlg.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using zumi_test::PumpUntil;

const std::string EXAMPLES = std::string(ZUMI_SOURCE_DIR) + "/examples/";
const Lines DRIVE_ARRIVES = {"download program 1: 1 task, 0 subroutines, 119 bytes", "sound 5",
                             "program 1 started"};

class DownloadTowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zumi_test::NqcInstalled())
            GTEST_SKIP() << "nqc is not installed (scripts/install-deps nqc)";
        zumi_test::TestApp();
        QApplication::setStyle(QStringLiteral("Windows")); // see DownloadWindowTest
        link = zumi_test::MakeTempDir("window-download") + "/rcx-tower";
    }

    void TearDown() override
    {
        if (frame) {
            frame->close();
            frame.reset();
        }
        ::unsetenv(USB_TOWER_ENV);
    }

    // The tower with `args`, and a window whose stored port is `port`, its
    // link on.
    void Start(std::vector<std::string> args, const std::string& port)
    {
        args.insert(args.end(), {"--link", link});
        tower = std::make_unique<zumi_test::TowerChild>(args);
        ASSERT_FALSE(tower->SlavePath().empty());
        QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
        settings.clear();
        settings.setValue(QStringLiteral("Settings/Com"), QString::fromStdString(port));
        settings.sync();
        CServices services = zumi_test::TestServices();
        services.keys = &keys;
        services.openKeyboard = {};
        services.makeGamepads = {};
        services.askDownload = [](QWidget*, CRCXDownload::Kind, const QString&, DownloadChoice& choice) {
            choice.slot = 1;
            choice.run = true;
            return true;
        };
        frame = std::make_unique<CMainFrame>(services);
        frame->show();
        ASSERT_TRUE(PumpUntil([&] { return !frame->StartupPending(); }));
        ASSERT_TRUE(frame->Link()->IsOpen());
    }

    // The Download Program item with `path` from the file prompt; `during`
    // runs while the progress dialog is up.
    void Download(const std::string& path, const std::function<void(CDownloadDlg&)>& during = {})
    {
        const bool driven = zumi_test::DriveModal<CDownloadDlg>(
            [&] {
                zumi_test::ScopedFilePrompt prompt({QString::fromStdString(path)});
                zumi_test::ActionNamed(*frame, "downloadProgram")->trigger();
            },
            [&](CDownloadDlg& dlg) {
                if (during)
                    during(dlg);
                EXPECT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }, 30s));
            });
        // A short download may end before the dialog is seen; one that has
        // work to do while the dialog is up must have seen it.
        if (during) {
            ASSERT_TRUE(driven);
        }
    }

    // The tower's lines until none comes for `quiet`, without the paced
    // wire's " (behind N ms)".
    Lines TowerLines(std::chrono::milliseconds quiet = 700ms)
    {
        Lines lines;
        for (std::string line = tower->ReadLine(quiet); !line.empty(); line = tower->ReadLine(quiet))
            lines.push_back(line.substr(0, line.find(" (behind ")));
        return lines;
    }

    std::string LastLogLine()
    {
        QListWidget* log = zumi_test::MessageLog(*frame->GetActiveView());
        return log->count() ? log->item(log->count() - 1)->text().toStdString() : std::string();
    }

    // W held and released through the window's link.
    void ExpectTheWindowDrives()
    {
        WindowLink().Send(1);
        EXPECT_EQ(TowerLines(300ms), (Lines{"message 1", "outputs A fwd 7  B fwd 7  C off"}));
        WindowLink().Send(5);
        EXPECT_EQ(TowerLines(300ms), (Lines{"message 5", "outputs A off  B off  C off"}));
    }

    // The window's link, to send through as its poll threads do.
    CRCXComm& WindowLink() { return const_cast<CRCXComm&>(*frame->Link()); }

    std::string link;
    CKeyboardState keys;
    zumi_test::MessageCapture boxes;
    std::unique_ptr<zumi_test::TowerChild> tower;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace

TEST_F(DownloadTowerTest, DriveGoesOverTheLinksPortWhileASenderKeepsSending)
{
    const struct {
        const char* name;
        std::vector<std::string> towerArgs;
        std::string file;
        bool usb;
    } cases[] = {
        {"serial, the source", {}, EXAMPLES + "drive.nqc", false},
        {"USB, the compiled program", {"--usb"}, EXAMPLES + "drive.rcx", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.usb)
            ::setenv(USB_TOWER_ENV, link.c_str(), 1);
        Start(c.towerArgs, c.usb ? "USB1" : link);
        // A poll thread's part: a frame every 5 ms all through the download
        // (message 5 stops the motors, which stand still already).
        std::atomic<bool> stop{false};
        std::atomic<bool> sawLent{false};
        std::thread sender([&] {
            while (!stop) {
                WindowLink().Send(5);
                if (frame->Link()->State() == LinkState::Lent)
                    sawLent = true;
                std::this_thread::sleep_for(5ms);
            }
        });
        Download(c.file);
        stop = true;
        sender.join();
        EXPECT_TRUE(sawLent);
        const std::string name = c.file.substr(c.file.rfind('/') + 1);
        EXPECT_NE(LastLogLine().find("Program " + name + " to slot 1 on "), std::string::npos)
            << LastLogLine();
        EXPECT_NE(LastLogLine().find(": done in "), std::string::npos) << LastLogLine();
        EXPECT_TRUE(boxes.Texts().empty());
        // Before and after the download the sender's frames went out; in
        // between not one, and nothing broken.
        Lines lines = TowerLines();
        while (!lines.empty() && lines.front() == "message 5")
            lines.erase(lines.begin());
        ASSERT_GE(lines.size(), DRIVE_ARRIVES.size());
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), DRIVE_ARRIVES);
        for (std::size_t i = 3; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "message 5") << i;
        EXPECT_EQ(frame->Link()->State(), LinkState::Open);
        ExpectTheWindowDrives();
        frame->close();
        frame.reset();
        EXPECT_EQ(tower->Stop(SIGTERM), 0);
    }
}

TEST_F(DownloadTowerTest, ARefusedBlockEndsInItsBoxAndTheLinkStillSends)
{
    Start({"--bad-block", "2"}, link);
    Download(EXAMPLES + "drive.rcx");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("The brick refused block 2 of 6 of task 0 (status 3: ", 0), 0u)
        << boxes.Texts()[0];
    EXPECT_EQ(boxes.Boxes()[0].kind, MessageKind::Error);
    EXPECT_NE(LastLogLine().find("block 2 of 6 of task 0 refused"), std::string::npos) << LastLogLine();
    EXPECT_EQ(TowerLines(), Lines{});
    WindowLink().Send(1);
    EXPECT_EQ(TowerLines(300ms), Lines{"message 1"});
}

TEST_F(DownloadTowerTest, ACancelHalfWayLeavesThePortToTheNextDownload)
{
    Start({"--pace"}, link);
    Download(EXAMPLES + "drive.rcx", [&](CDownloadDlg& dlg) {
        auto* bar = zumi_test::Found<QProgressBar>(dlg, QStringLiteral("downloadProgress"));
        EXPECT_TRUE(PumpUntil([&] { return bar->value() >= 30; }, 10s));
        zumi_test::ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("downloadCancel")));
    });
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("The download was cancelled.", 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(TowerLines(), Lines{});
    EXPECT_EQ(frame->Link()->State(), LinkState::Open);

    Download(EXAMPLES + "drive.rcx");
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(TowerLines(), DRIVE_ARRIVES);
    ExpectTheWindowDrives();
}
