// test-labels: threads
// Downloads from the window: the RC menu's two items, the question before a
// download, the progress dialog on a download's own thread, the log line,
// the boxes, Cancel, the link's port lent and given back afterwards and a
// window closed while a download runs. The brick is scripted at the byte
// level; the link's own port is a pty.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "link/RCXComm.h"
#include "link/RCXPacket.h"
#include "link/RCXProgramFile.h"
#include "link/SRecordImage.h"
#include "platform/KeyboardState.h"
#include "support/DownloadFiles.h"
#include "support/Files.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/ScriptedBrick.h"
#include "support/TestEnv.h"
#include "ui/DownloadDlg.h"
#include "ui/DownloadOptionsDlg.h"
#include "ui/MainFrm.h"
#include "ui/StatusPanes.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::BlockNumber;
using zumi_test::MessageCapture;
using zumi_test::PumpUntil;
using zumi_test::ScriptedBrick;
using Bytes = std::vector<std::uint8_t>;

// Fixture that builds the real main window on a pty as the link's port, with the download hooks
// swapped for recorders and a scripted brick behind the download port. Members are destroyed in
// reverse order, so `frame`, declared last, goes before the brick and pty it uses.
class DownloadWindowTest : public ::testing::Test {
protected:
    // Order matters: settings and services must be in place before the frame is built, since it
    // reads the port name and the hooks as it starts.
    void SetUp() override
    {
        zumi_test::TestApp();
        // The Fusion style paints a progress bar through Qt's own thread pool,
        // whose locks (futexes inside an uninstrumented Qt) ThreadSanitizer
        // cannot see; it would report Qt against itself. The plain Windows
        // style paints on this thread, and the dialog works the same.
        QApplication::setStyle(QStringLiteral("Windows"));
        // The settings store is cleared so a value left by an earlier test cannot change which
        // port the link opens.
        QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
        settings.clear();
        settings.setValue(QStringLiteral("Settings/Com"), QString::fromStdString(pty.SlavePath()));
        // Synced so the frame, built right after, reads the pty's slave path as its Com port.
        settings.sync();
        CServices services = zumi_test::TestServices();
        services.keys = &keys;
        services.openKeyboard = {};
        services.makeGamepads = {};
        // Every question is logged by kind; a test that sets `askAnswer` answers it without a
        // dialog, and one that clears it gets the real dialog to drive.
        services.askDownload = [this](QWidget* parent, CRCXDownload::Kind kind, const QString& file,
                                      DownloadChoice& choice) {
            asked.push_back(kind);
            if (askAnswer)
                return askAnswer(parent, kind, file, choice);
            return AskDownload(parent, kind, file, choice);
        };
        // Runs on the download's own thread, which is why `lentPort` and `linkState` are atomics
        // read later from the GUI thread.
        services.openDownloadPort = [this](std::unique_ptr<IRCXPort> lent, const std::string& port,
                                           std::string& error) -> std::unique_ptr<IRCXPort> {
            // The download's thread: the link has lent its port by now.
            lentPort = lent != nullptr;
            linkState = frame->Link()->State();
            portsAsked.push_back(port);
            // With `portOpens` false the hook fails as a real open would; the link-off test
            // expects this exact text in the error box.
            if (!portOpens) {
                error = "Unable to open communication port " + port;
                return nullptr;
            }
            // The brick answers through a view over the lent port, so its recorded requests are
            // what the download sent.
            return brick.View(std::move(lent));
        };
        frame = std::make_unique<CMainFrame>(services);
        frame->show();
        // ASSERT in SetUp ends the test here if start-up never finishes or the link did not open
        // on the pty.
        ASSERT_TRUE(PumpUntil([&] { return !frame->StartupPending(); }));
        ASSERT_TRUE(frame->Link()->IsOpen());
    }

    void TearDown() override
    {
        // Closed before it is deleted so the window's own close handling runs while it still
        // exists.
        frame->close();
        frame.reset();
    }

    // The message log list of the active view.
    QListWidget* Log() { return zumi_test::MessageLog(*frame->GetActiveView()); }
    // Empty string when nothing has been logged yet.
    QString LastLogLine() { return Log()->count() ? Log()->item(Log()->count() - 1)->text() : QString(); }

    // Triggers a download menu item; the file prompt answers `path`.
    void Download(const char* action, const std::string& path)
    {
        // The prompt answers with `path` only while in scope, so the kinds it saw are copied out
        // before it ends.
        zumi_test::ScopedFilePrompt prompt({QString::fromStdString(path)});
        zumi_test::ActionNamed(*frame, action)->trigger();
        prompts = prompt.Kinds();
    }

    // The question's answer: the choice given, without a dialog.
    void Answer(DownloadChoice choice, bool go = true)
    {
        // Captured by value because the lambda outlives this call; `go` false stands for the user
        // declining the question.
        askAnswer = [choice, go](QWidget*, CRCXDownload::Kind, const QString&, DownloadChoice& out) {
            out = choice;
            return go;
        };
    }

    zumi_test::Pty pty;
    CKeyboardState keys;
    MessageCapture boxes;
    ScriptedBrick brick{true};
    // Default true; one test sets it false to make the download port fail to open.
    bool portOpens = true;
    // Set by the download thread, read by the test after the download ends.
    std::atomic<bool> lentPort{false};
    std::atomic<LinkState> linkState{LinkState::Closed};
    std::vector<std::string> portsAsked;
    std::vector<CRCXDownload::Kind> asked;
    std::vector<FilePromptKind> prompts;
    // Empty means the real options dialog is shown.
    std::function<bool(QWidget*, CRCXDownload::Kind, const QString&, DownloadChoice&)> askAnswer;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace

// The first menu bar entry is the RC menu; its old items keep their places around the two new
// download items.
TEST_F(DownloadWindowTest, TheRcMenuKeepsItsItemsAndAddsTheTwoDownloads)
{
    const QList<QAction*> rc = frame->menuBar()->actions()[0]->menu()->actions();
    ASSERT_EQ(rc.size(), 5);
    EXPECT_EQ(rc[0]->text(), QStringLiteral("&Change Com Port"));
    EXPECT_EQ(rc[1]->text(), QStringLiteral("&Download Program..."));
    EXPECT_EQ(rc[1]->objectName(), QStringLiteral("downloadProgram"));
    EXPECT_EQ(rc[2]->text(), QStringLiteral("Download &Firmware..."));
    EXPECT_EQ(rc[2]->objectName(), QStringLiteral("downloadFirmware"));
    EXPECT_TRUE(rc[3]->isSeparator());
    EXPECT_EQ(rc[4]->text(), QStringLiteral("E&xit"));
    EXPECT_FALSE(rc[1]->statusTip().isEmpty());
    // The firmware item's tip warns about its duration.
    EXPECT_NE(rc[2]->statusTip().indexOf(QStringLiteral("4 minutes")), -1);
}

TEST_F(DownloadWindowTest, AProgramGoesToTheChosenSlotAndTheLinkComesBack)
{
    const std::string path = zumi_test::WriteProgramFile();
    // The real question, answered as a user does: slot 3, run it.
    askAnswer = {};
    // DriveModal runs the first lambda to open the modal dialog, then the second on that dialog
    // while it is up.
    bool driven = zumi_test::DriveModal<CDownloadOptionsDlg>(
        [&] { Download("downloadProgram", path); },
        [](CDownloadOptionsDlg& dlg) {
            auto* slot = zumi_test::Found<QSpinBox>(dlg, QStringLiteral("downloadSlot"));
            // Slot defaults to 1 in a range of 1 to 5; run-after-download starts unchecked.
            EXPECT_EQ(slot->value(), 1);
            EXPECT_EQ(slot->minimum(), 1);
            EXPECT_EQ(slot->maximum(), 5);
            slot->setValue(3);
            auto* run = zumi_test::Found<QCheckBox>(dlg, QStringLiteral("downloadRun"));
            EXPECT_FALSE(run->isChecked());
            EXPECT_EQ(run->text(), QStringLiteral("Run after download"));
            run->setChecked(true);
            zumi_test::ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("downloadStart")));
        });
    ASSERT_TRUE(driven);
    EXPECT_EQ(prompts, std::vector<FilePromptKind>{FilePromptKind::OpenProgram});
    EXPECT_EQ(portsAsked, std::vector<std::string>{pty.SlavePath()});
    EXPECT_TRUE(lentPort);
    // Seen from the download thread: the link had lent its port when the download port was opened.
    EXPECT_EQ(linkState, LinkState::Lent);
    // Slot 3 is 2 on the wire; task 0 started at the end.
    const auto requests = brick.Requests();
    // Two requests come before the program is selected, so the select is the third.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[2].opcode, RCX_OP_SELECT_PROGRAM);
    EXPECT_EQ(requests[2].params, Bytes{2});
    EXPECT_EQ(RCXBaseOpcode(requests.back().opcode), RCX_OP_START_TASK);
    EXPECT_TRUE(LastLogLine().startsWith(QStringLiteral("Program drive.rcx to slot 3 on %1: done in ")
                                             .arg(QString::fromStdString(pty.SlavePath()))))
        << LastLogLine().toStdString();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(zumi_test::PaneNamed(*frame, "messagePane")->text(),
              QStringLiteral("drive.rcx is in program slot 3"));
    // After the download the link has its port back and the comms box shows it open again.
    EXPECT_TRUE(frame->Link()->IsOpen());
    EXPECT_TRUE(zumi_test::CommsBox(*frame->GetActiveView())->isChecked());
}

TEST_F(DownloadWindowTest, ARefusedBlockEndsInItsBoxAndTheLog)
{
    // The question is answered without a dialog.
    Answer({1, false});
    // Only block 2 gets a bad-checksum status; every other request gets a good reply, so the
    // failure lands on exactly that block.
    brick.SetRule([](const RCXFrameEvent& request, std::size_t) {
        if (BlockNumber(request) == 2)
            return ScriptedBrick::Answer{
                RCXPacket::ReplyTo(request.opcode, {RCX_STATUS_BLOCK_CHECKSUM}).Encode(), {}};
        return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), {}};
    });
    Download("downloadProgram", zumi_test::WriteProgramFile());
    // The box names the block, the block count and the task; one error box and nothing else.
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<MessageCapture::Box>{
                  {"The brick refused block 2 of 6 of task 0 (status 3: its checksum was wrong). "
                   "Download the program again.",
                   "Error"}}));
    EXPECT_NE(LastLogLine().indexOf(QStringLiteral(": block 2 of 6 of task 0 refused after ")), -1)
        << LastLogLine().toStdString();
    // A refused block still ends with the link back open.
    EXPECT_TRUE(frame->Link()->IsOpen());
}

TEST_F(DownloadWindowTest, WithTheLinkOffTheDownloadOpensTheTowerItselfAndTheLinkStaysOff)
{
    // Clicking the comms box takes the link off, so there is no port to lend.
    zumi_test::ClickWidget(zumi_test::CommsBox(*frame->GetActiveView()));
    ASSERT_EQ(frame->Link()->State(), LinkState::Closed);
    Answer({1, false});
    portOpens = false;
    Download("downloadProgram", zumi_test::WriteProgramFile());
    EXPECT_EQ(portsAsked, std::vector<std::string>{pty.SlavePath()});
    // With the link closed nothing was lent; the download asked for the port itself.
    EXPECT_FALSE(lentPort);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Unable to open communication port " + pty.SlavePath());
    EXPECT_EQ(boxes.Boxes()[0].kind, MessageKind::Error);
    EXPECT_NE(LastLogLine().indexOf(QStringLiteral("the port did not open")), -1);
    // The link is not reopened by a download that never borrowed from it.
    EXPECT_EQ(frame->Link()->State(), LinkState::Closed);
    EXPECT_FALSE(zumi_test::CommsBox(*frame->GetActiveView())->isChecked());
}

TEST_F(DownloadWindowTest, FirmwareWarnsFirstAndNothingHappensOnCancel)
{
    const std::string path = zumi_test::WriteFirmwareFile("firm.lgo", 600);
    // Real dialog again, so its warning and Cancel can be checked.
    askAnswer = {};
    const bool driven = zumi_test::DriveModal<CDownloadOptionsDlg>(
        [&] { Download("downloadFirmware", path); },
        [](CDownloadOptionsDlg& dlg) {
            EXPECT_EQ(zumi_test::Found<QLabel>(dlg, QStringLiteral("firmwareWarning"))->text(),
                      QString::fromLatin1(RCX_FIRMWARE_WARNING));
            auto* cancel = zumi_test::Found<QPushButton>(dlg, QStringLiteral("downloadCancel"));
            EXPECT_TRUE(cancel->isDefault()); // Return does not take the firmware away
            zumi_test::ClickWidget(cancel);
        });
    ASSERT_TRUE(driven);
    EXPECT_EQ(prompts, std::vector<FilePromptKind>{FilePromptKind::OpenFirmware});
    EXPECT_EQ(asked, std::vector<CRCXDownload::Kind>{CRCXDownload::Kind::Firmware});
    // Cancel at the question means no port was opened and no bytes reached the brick.
    EXPECT_TRUE(portsAsked.empty());
    EXPECT_TRUE(brick.Requests().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(frame->Link()->IsOpen());
}

TEST_F(DownloadWindowTest, TheProgressDialogShowsItsFiguresAndCancelStopsTheFirmware)
{
    // Default choice, answered without a dialog.
    Answer({});
    // A slow brick: 5 ms an answer, 60 blocks.
    brick.SetRule([](const RCXFrameEvent& request, std::size_t) {
        // Each reply is held back 5 ms so the download is still running while the dialog is
        // inspected.
        return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), 5ms};
    });
    QString what, blocks, timeLeft;
    int percent = -1;
    const bool driven = zumi_test::DriveModal<CDownloadDlg>(
        [&] { Download("downloadFirmware", zumi_test::WriteFirmwareFile("firm.lgo", 200 * 60)); },
        [&](CDownloadDlg& dlg) {
            auto* bar = zumi_test::Found<QProgressBar>(dlg, QStringLiteral("downloadProgress"));
            auto* blocksLabel = zumi_test::Found<QLabel>(dlg, QStringLiteral("downloadBlocks"));
            // Some blocks in, the figures show, then the user cancels.
            EXPECT_TRUE(PumpUntil([&] { return bar->value() >= 5; }, 20s));
            what = zumi_test::Found<QLabel>(dlg, QStringLiteral("downloadWhat"))->text();
            blocks = blocksLabel->text();
            timeLeft = zumi_test::Found<QLabel>(dlg, QStringLiteral("downloadTimeLeft"))->text();
            percent = bar->value();
            auto* cancel = zumi_test::Found<QPushButton>(dlg, QStringLiteral("downloadCancel"));
            zumi_test::ClickWidget(cancel);
            // The button greys out at once; the dialog goes away only once the download thread has
            // stopped.
            EXPECT_FALSE(cancel->isEnabled());
            EXPECT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }, 20s));
        });
    ASSERT_TRUE(driven);
    EXPECT_EQ(what, QStringLiteral("firm.lgo on %1").arg(QString::fromStdString(pty.SlavePath())));
    EXPECT_TRUE(blocks.startsWith(QStringLiteral("Blocks sent: "))) << blocks.toStdString();
    EXPECT_TRUE(blocks.endsWith(QStringLiteral(" of 60"))) << blocks.toStdString();
    EXPECT_TRUE(timeLeft.startsWith(QStringLiteral("Time left: about "))) << timeLeft.toStdString();
    EXPECT_GE(percent, 5);
    // Between 5% and under 100%: the figures were caught mid-download.
    EXPECT_LT(percent, 100);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{std::string("The firmware download was cancelled. ") +
                                                      RCX_FIRMWARE_WARNING});
    EXPECT_NE(LastLogLine().indexOf(QStringLiteral("Firmware firm.lgo on ")), -1);
    EXPECT_NE(LastLogLine().indexOf(QStringLiteral(": cancelled after ")), -1);
    // Cancel stopped the firmware before its final unlock request.
    EXPECT_NE(RCXBaseOpcode(brick.Requests().back().opcode), RCX_OP_UNLOCK_FIRMWARE);
    EXPECT_TRUE(frame->Link()->IsOpen());
}

TEST_F(DownloadWindowTest, ClosingTheWindowDuringADownloadStopsIt)
{
    Answer({});
    brick.SetRule([](const RCXFrameEvent& request, std::size_t) {
        return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), 5ms};
    });
    const bool driven = zumi_test::DriveModal<CDownloadDlg>(
        [&] { Download("downloadFirmware", zumi_test::WriteFirmwareFile("firm.lgo", 200 * 200)); },
        [&](CDownloadDlg& dlg) {
            auto* bar = zumi_test::Found<QProgressBar>(dlg, QStringLiteral("downloadProgress"));
            EXPECT_TRUE(PumpUntil([&] { return bar->value() >= 1; }, 20s));
            // Closes the whole window from inside the modal progress dialog.
            frame->CloseFromSignal();
            // The close itself stopped the download and took the dialog down.
            EXPECT_FALSE(dlg.isVisible());
        });
    ASSERT_TRUE(driven);
    // The close shut the link down entirely, not just handed its port back.
    EXPECT_EQ(frame->Link(), nullptr); // shut down
    EXPECT_FALSE(frame->isVisible());
    // Under 200 requests shows the download stopped well before its end.
    EXPECT_LT(brick.Requests().size(), 200u);
    // No box may be left waiting during shutdown.
    EXPECT_TRUE(boxes.Boxes().empty()); // nothing waits for the user on the way out
}
