// test-labels: threads
// The main window: the port setting, the start-up sequence, switching and
// changing the port, the document keys, menus and status bar. The input
// sources run on fakes (a private keyboard table, a fake gamepad library);
// the tower is a pty. Boxes are captured, never shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "common/MyError.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/KeyboardDevice.h"
#include "platform/KeyboardState.h"
#include "platform/PortAdvice.h"
#include "support/FakeGamepads.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/TestEnv.h"
#include "ui/MainFrm.h"
#include "ui/StatusPanes.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::MessageCapture;
using zumi_test::PumpUntil;
using Box = MessageCapture::Box;

const QString PORT_KEY = QStringLiteral("Settings/Com");

void StorePort(const std::optional<std::string>& port)
{
    QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
    settings.clear();
    if (port)
        settings.setValue(PORT_KEY, QString::fromStdString(*port));
    settings.sync();
}

std::optional<std::string> StoredPort()
{
    QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
    if (!settings.contains(PORT_KEY))
        return std::nullopt;
    return settings.value(PORT_KEY).toString().toStdString();
}

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        // A relative port name such as "x" must find nothing here.
        ASSERT_EQ(::chdir(zumi_test::MakeTempDir("cwd").c_str()), 0);
        StorePort(std::nullopt);
        frame = std::make_unique<CMainFrame>();
        frame->m_makeKeyboard = [this](CNotifyTarget* v, CRCXComm* l) {
            ++keyboardsMade;
            if (keyboardError)
                throw CMyError(*keyboardError);
            return std::make_unique<CKeyboardInput>(v, l, KeyboardSystemFor(keys));
        };
        frame->m_makePad = [this](CNotifyTarget* v, CRCXComm* l) {
            ++padsMade;
            if (padError)
                throw CMyError(*padError);
            auto system = std::make_unique<CFakeGamepadSystem>();
            system->AddPad("Fake Pad");
            return std::make_unique<CPadInput>(v, l, std::move(system));
        };
    }

    void TearDown() override
    {
        if (frame)
            frame->close();
        frame.reset();
    }

    // Shows the window and waits for its start-up sequence.
    void Start()
    {
        frame->show();
        ASSERT_TRUE(PumpUntil([&] { return frame->m_bFirstShow == 0; }));
    }

    // Records the opens instead of reaching a real serial port.
    void RecordOpens()
    {
        frame->m_openLink = [this](CRCXComm&, std::string port) {
            opened.push_back(port);
            return false;
        };
    }

    QCheckBox* Comms() { return frame->GetActiveView()->m_checkComms; }

    MessageCapture boxes;
    CKeyboardState keys;
    std::unique_ptr<CMainFrame> frame;
    std::optional<std::string> keyboardError;
    std::optional<std::string> padError;
    int keyboardsMade = 0;
    int padsMade = 0;
    std::vector<std::string> opened;
};

TEST_F(MainFrameTest, FirstRunStoresCom1AndOpensIt)
{
    RecordOpens();
    Start();
    EXPECT_EQ(StoredPort(), std::optional<std::string>("COM1"));
    EXPECT_EQ(opened, std::vector<std::string>{"COM1"});
    EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{{"Unable to open communication port COM1", "Error"}}));
    EXPECT_FALSE(Comms()->isChecked());
    // The sequence goes on after the box.
    EXPECT_NE(frame->m_pKeyboard, nullptr);
    EXPECT_NE(frame->m_pPadInput, nullptr);
}

TEST_F(MainFrameTest, StoredLowerCaseXIsAPortName)
{
    StorePort("x");
    Start();
    // The second line says why: there is no device "x" in the working folder.
    EXPECT_EQ(
        boxes.Boxes(),
        (std::vector<Box>{{"Unable to open communication port x\n" + PortOpenAdvice(ENOENT, "x"), "Error"}}));
    EXPECT_EQ(StoredPort(), std::optional<std::string>("x"));
    ASSERT_NE(frame->m_pLink, nullptr);
    EXPECT_EQ(frame->m_pLink->m_strPort, "x");
    EXPECT_FALSE(frame->m_pLink->IsOpen());
}

TEST_F(MainFrameTest, StoredEmptyOpensNothingAndShowsNothing)
{
    StorePort("");
    RecordOpens();
    Start();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(StoredPort(), std::optional<std::string>(""));
    EXPECT_FALSE(Comms()->isChecked());
    // The input sources still start and announce their devices, sorted.
    QListWidget* devices = frame->GetActiveView()->m_listDevices;
    ASSERT_EQ(devices->count(), 2);
    EXPECT_EQ(devices->item(0)->text(), QStringLiteral("Fake Pad:1"));
    EXPECT_EQ(devices->item(1)->text(), QStringLiteral("Keyboard:1"));
}

// Pads that come and go while the window runs, told from the poll thread:
// an unplugged pad's line is greyed and keeps its text and place, and the
// status bar says so; a pad plugged in after start gets its line, sorted in;
// a pad plugged in again is shown as such.
TEST_F(MainFrameTest, PadsComingAndGoingShowInTheDeviceListAndTheStatusBar)
{
    std::shared_ptr<CFakeGamepad> pad;
    CFakeGamepadSystem* plug = nullptr;
    frame->m_makePad = [&](CNotifyTarget* v, CRCXComm* l) {
        auto system = std::make_unique<CFakeGamepadSystem>();
        pad = system->AddPad("Gamepad");
        plug = system.get();
        return std::make_unique<CPadInput>(v, l, std::move(system));
    };
    StorePort("");
    Start();
    CTolvixView* view = frame->GetActiveView();
    QListWidget* devices = view->m_listDevices;
    QLabel* message = frame->m_pStatus->m_paneMessage;
    ASSERT_EQ(devices->count(), 2);
    ASSERT_EQ(devices->item(0)->text(), QStringLiteral("Gamepad:1"));
    EXPECT_FALSE(view->IsDeviceUnplugged(0));
    EXPECT_FALSE(devices->item(0)->data(Qt::ForegroundRole).isValid());

    pad->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return view->IsDeviceUnplugged(0); }));
    EXPECT_EQ(devices->item(0)->text(), QStringLiteral("Gamepad:1"));
    EXPECT_EQ(devices->item(0)->foreground().color(),
              devices->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(devices->item(0)->data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Gamepad:1 (unplugged)"));
    EXPECT_EQ(message->text(), QStringLiteral("Gamepad:1 (unplugged)"));
    EXPECT_FALSE(view->IsDeviceUnplugged(1)) << "the keyboard line";

    plug->AddPad("Another Pad");
    ASSERT_TRUE(PumpUntil([&] { return devices->count() == 3; }));
    EXPECT_EQ(devices->item(0)->text(), QStringLiteral("Another Pad:2"));
    EXPECT_EQ(devices->item(1)->text(), QStringLiteral("Gamepad:1"));
    EXPECT_TRUE(view->IsDeviceUnplugged(1));

    plug->AddPad("Gamepad");
    ASSERT_TRUE(PumpUntil([&] { return !view->IsDeviceUnplugged(1); }));
    EXPECT_EQ(devices->count(), 3);
    EXPECT_EQ(devices->item(1)->text(), QStringLiteral("Gamepad:1"));
    EXPECT_FALSE(devices->item(1)->data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(devices->item(1)->data(Qt::AccessibleDescriptionRole).isValid());
    EXPECT_EQ(message->text(), QStringLiteral("Gamepad:1 (plugged in)"));
}

TEST_F(MainFrameTest, StoredPtyOpensAtStartAndChecksComms)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_NE(frame->m_pLink, nullptr);
    EXPECT_TRUE(frame->m_pLink->IsOpen());
    EXPECT_TRUE(Comms()->isChecked());
    frame->m_pLink->Send(5);
    EXPECT_EQ(tower.Read(9), zumi_test::ExpectedFrame(5));
}

TEST(LinkStateText, NamesThePortItsPathAndTheState)
{
    const std::string usbNode = std::getenv("ZUMI_USB_TOWER");
    const struct {
        std::string port;
        bool open;
        std::string text;
    } cases[] = {
        {"", false, "Tower: none (off)"},
        {"COM1", true, "Tower: COM1 = /dev/ttyS0 (on)"},
        {"com12", false, "Tower: com12 = /dev/ttyS11 (off)"},
        {"/dev/ttyUSB0", true, "Tower: /dev/ttyUSB0 (on)"},
        {"USB1", true, "Tower: USB1 = " + usbNode + " (on)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkStateText(c.port, c.open).toStdString(), c.text) << c.port;
}

TEST_F(MainFrameTest, StatusBarFollowsTheLink)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    QLabel* pane = frame->m_pStatus->m_paneLink;
    EXPECT_EQ(pane->text().toStdString(), "Tower: " + tower.SlavePath() + " (on)");
    zumi_test::ClickWidget(Comms());
    EXPECT_EQ(pane->text().toStdString(), "Tower: " + tower.SlavePath() + " (off)");
    zumi_test::ClickWidget(Comms());
    EXPECT_EQ(pane->text().toStdString(), "Tower: " + tower.SlavePath() + " (on)");
}

TEST_F(MainFrameTest, PortHeldByAnotherProgramSaysSoUnderTheBoxText)
{
    zumi_test::Pty tower;
    CRCXComm other; // the other program
    ASSERT_TRUE(other.Open(tower.SlavePath()));
    StorePort(tower.SlavePath());
    Start();
    const std::string first = "Unable to open communication port " + tower.SlavePath();
    const std::vector<Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].text, first + "\n" + PortOpenAdvice(EBUSY, tower.SlavePath()));
    EXPECT_NE(shown[0].text.find("in use by another program"), std::string::npos);
    EXPECT_EQ(frame->m_pStatus->m_paneLink->text().toStdString(), "Tower: " + tower.SlavePath() + " (off)");
    other.Close();
}

TEST_F(MainFrameTest, PortOverrideIsUsedAndNotStored)
{
    zumi_test::Pty tower;
    StorePort("COM3");
    frame->SetPortOverride(tower.SlavePath());
    Start();
    EXPECT_TRUE(frame->m_pLink->IsOpen());
    EXPECT_EQ(frame->m_pLink->m_strPort, tower.SlavePath());
    EXPECT_EQ(StoredPort(), std::optional<std::string>("COM3"));
}

TEST_F(MainFrameTest, PortOverrideOnAFirstRunWritesNothing)
{
    zumi_test::Pty tower;
    frame->SetPortOverride(tower.SlavePath());
    Start();
    EXPECT_TRUE(frame->m_pLink->IsOpen());
    EXPECT_EQ(StoredPort(), std::nullopt);
}

TEST_F(MainFrameTest, CommsOffThenOnWithAFailingPortUnchecksBeforeTheBox)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    ASSERT_TRUE(Comms()->isChecked());

    zumi_test::ClickWidget(Comms());
    EXPECT_FALSE(frame->m_pLink->IsOpen());
    // Switching back on works while the tower is there.
    zumi_test::ClickWidget(Comms());
    EXPECT_TRUE(frame->m_pLink->IsOpen());
    EXPECT_TRUE(boxes.Boxes().empty());

    zumi_test::ClickWidget(Comms());
    tower.CloseMaster(); // the pty is gone: opening fails now
    std::vector<bool> checkedAtBox;
    UserMessageHandler previous =
        SetUserMessageHandler([&](const std::string& text, const std::string& caption) {
            checkedAtBox.push_back(Comms()->isChecked());
            previous(text, caption);
        });
    zumi_test::ClickWidget(Comms());
    SetUserMessageHandler(previous);

    const std::vector<Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (Box{"Unable to open communications port " + tower.SlavePath() + "\n" +
                                 PortOpenAdvice(frame->m_pLink->LastOpenError(), tower.SlavePath()),
                             "Error"}));
    EXPECT_NE(shown[0].text.find("Is the tower plugged in?"), std::string::npos) << shown[0].text;
    EXPECT_EQ(checkedAtBox, std::vector<bool>{false}); // the view was told first
    EXPECT_FALSE(Comms()->isChecked());
    EXPECT_FALSE(frame->m_pLink->IsOpen());
    EXPECT_EQ(StoredPort(), std::optional<std::string>(tower.SlavePath()));
}

TEST_F(MainFrameTest, SwitchingOnAnEmptyNameShowsThePhraseAlone)
{
    StorePort("");
    Start();
    zumi_test::ClickWidget(Comms());
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<Box>{{"Unable to open communications port \nNo port is chosen. Pick the "
                                 "port under RC > Change Com Port.",
                                 "Error"}}));
    EXPECT_FALSE(Comms()->isChecked());
}

TEST_F(MainFrameTest, ChangeComPortSuccessStoresTheNameAndChecksComms)
{
    zumi_test::Pty tower;
    StorePort("");
    Start();
    frame->m_runChangeCom = [&](CRCXComm* link, std::string& port) {
        EXPECT_EQ(link, frame->m_pLink.get());
        port = tower.SlavePath();
        return true;
    };
    frame->m_actChangeCom->trigger();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(frame->m_pLink->IsOpen());
    EXPECT_TRUE(Comms()->isChecked());
    EXPECT_EQ(StoredPort(), std::optional<std::string>(tower.SlavePath()));
}

// A settings file that cannot be written (here a plain file stands where the
// settings folder should be; permission bits would not stop root): the
// program works on and says so once.
TEST_F(MainFrameTest, UnwritableSettingsAreReportedOnceAndTheProgramWorksOn)
{
    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + ZUMI_ORG_NAME;
    const std::string moved = folder + ".away";
    const bool hadFolder = ::rename(folder.c_str(), moved.c_str()) == 0;
    std::ofstream(folder).put('x');
    struct Restore {
        std::string folder, moved;
        bool hadFolder;
        ~Restore()
        {
            ::unlink(folder.c_str());
            if (hadFolder)
                ::rename(moved.c_str(), folder.c_str());
        }
    } restore{folder, moved, hadFolder};

    zumi_test::Pty tower;
    RecordOpens();
    Start();
    EXPECT_EQ(opened, std::vector<std::string>{"COM1"}); // the default is used all the same
    std::vector<Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, ZUMI_APP_NAME);
    EXPECT_EQ(shown[0].text.rfind("Unable to save the settings to " + folder + "/", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[1], (Box{"Unable to open communication port COM1", "Error"}));
    EXPECT_NE(frame->m_pKeyboard, nullptr);
    EXPECT_NE(frame->m_pPadInput, nullptr);

    // A later change of port still works and does not say it again.
    frame->m_openLink = [](CRCXComm& link, std::string port) { return link.Open(std::move(port)); };
    frame->m_runChangeCom = [&](CRCXComm*, std::string& port) {
        port = tower.SlavePath();
        return true;
    };
    frame->m_actChangeCom->trigger();
    EXPECT_TRUE(frame->m_pLink->IsOpen());
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(MainFrameTest, ChangeComPortFailureShowsTwoBoxesUnchecksAndKeepsTheSetting)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    ASSERT_TRUE(Comms()->isChecked());
    const std::string bad = zumi_test::TempRoot() + "/no-such-tower";
    frame->m_runChangeCom = [&](CRCXComm*, std::string& port) {
        port = bad;
        return true;
    };
    std::vector<bool> checkedAtBox;
    UserMessageHandler previous =
        SetUserMessageHandler([&](const std::string& text, const std::string& caption) {
            checkedAtBox.push_back(Comms()->isChecked());
            previous(text, caption);
        });
    frame->m_actChangeCom->trigger();
    SetUserMessageHandler(previous);

    const std::vector<Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    const std::string why = "\n" + PortOpenAdvice(ENOENT, bad);
    EXPECT_EQ(shown[0], (Box{"Unable to open change communications port to " + bad + why, "Error"}));
    EXPECT_EQ(shown[1], (Box{"Unable to change com port to " + bad + why, "Error"}));
    EXPECT_EQ(checkedAtBox, (std::vector<bool>{true, true})); // both boxes before the view is told
    EXPECT_FALSE(Comms()->isChecked());
    EXPECT_FALSE(frame->m_pLink->IsOpen());
    EXPECT_EQ(frame->m_pLink->m_strPort, bad);
    EXPECT_EQ(StoredPort(), std::optional<std::string>(tower.SlavePath()));
}

TEST_F(MainFrameTest, ChangeComPortCancelOrEmptyChangesNothing)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    struct Answer {
        bool ok;
        std::string port;
    };
    for (const Answer& answer : {Answer{false, "/dev/other"}, Answer{true, ""}}) {
        frame->m_runChangeCom = [&](CRCXComm*, std::string& port) {
            port = answer.port;
            return answer.ok;
        };
        frame->m_actChangeCom->trigger();
        EXPECT_TRUE(frame->m_pLink->IsOpen());
        EXPECT_EQ(frame->m_pLink->m_strPort, tower.SlavePath());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(StoredPort(), std::optional<std::string>(tower.SlavePath()));
}

TEST_F(MainFrameTest, KeyboardFailureEndsTheSequenceWithItsText)
{
    StorePort("");
    keyboardError = "Unable to create Keyboard device";
    Start();
    EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{{"Unable to create Keyboard device", ZUMI_APP_NAME}}));
    EXPECT_EQ(frame->m_pKeyboard, nullptr);
    EXPECT_EQ(frame->m_pPadInput, nullptr);
    EXPECT_EQ(padsMade, 0);
    EXPECT_NE(frame->m_pLink, nullptr);
}

TEST_F(MainFrameTest, GamepadFailureKeepsTheKeyboard)
{
    StorePort("");
    padError = "Unable to create DirectInput";
    Start();
    EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{{"Unable to create DirectInput", ZUMI_APP_NAME}}));
    EXPECT_NE(frame->m_pKeyboard, nullptr);
    EXPECT_EQ(frame->m_pPadInput, nullptr);
}

TEST_F(MainFrameTest, ShowingAgainDoesNotStartAgain)
{
    StorePort("");
    Start();
    frame->hide();
    frame->show();
    zumi_test::ProcessEvents();
    zumi_test::ProcessEvents();
    EXPECT_EQ(keyboardsMade, 1);
    EXPECT_EQ(padsMade, 1);
}

TEST_F(MainFrameTest, CloseStopsEverythingAndLeavesNoKeyDown)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    frame->close();
    EXPECT_EQ(frame->m_pPadInput, nullptr);
    EXPECT_EQ(frame->m_pKeyboard, nullptr);
    EXPECT_EQ(frame->m_pLink, nullptr);
    // The view no longer takes notifications.
    frame->GetActiveView()->m_bShowMessages = 1;
    CDevInfo pad;
    frame->GetActiveView()->Notify(WM_PAD_EVENT, reinterpret_cast<std::uintptr_t>(&pad), 0);
    EXPECT_EQ(frame->GetActiveView()->m_listMessages->count(), 0);
}

TEST_F(MainFrameTest, CaptionStaysThroughNewAndOpenWhichRerunTheInitialUpdate)
{
    StorePort("");
    Start();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QuibbexRC"));
    CTolvixView* view = frame->GetActiveView();
    QCheckBox* logging = view->m_checkMessages;
    logging->click();
    ASSERT_TRUE(logging->isChecked());

    frame->m_actNew->trigger();
    EXPECT_FALSE(logging->isChecked());
    EXPECT_EQ(view->m_bShowMessages, 1); // logging goes on until the next click
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QuibbexRC"));

    const std::string file = zumi_test::MakeTempDir("doc") + "/some.cfg";
    std::ofstream(file) << "kept\n";
    logging->click();
    ASSERT_TRUE(logging->isChecked());
    {
        zumi_test::ScopedFilePrompt prompt({QString::fromStdString(file)});
        frame->m_actOpen->trigger();
        EXPECT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Open});
    }
    EXPECT_FALSE(logging->isChecked());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QuibbexRC"));
    // The link and the managers are untouched.
    EXPECT_EQ(keyboardsMade, 1);
    EXPECT_NE(frame->m_pPadInput, nullptr);
}

TEST_F(MainFrameTest, NewAndOpenShrinkTheWindowToTheFormOnly)
{
    StorePort("");
    Start();
    CTolvixView* view = frame->GetActiveView();
    const QSize form = view->FormSize();
    frame->resize(frame->width() + 150, frame->height() - 20);
    zumi_test::ProcessEvents();
    const int viewHeight = view->height();
    ASSERT_LT(viewHeight, form.height());
    frame->m_actNew->trigger();
    zumi_test::ProcessEvents();
    EXPECT_EQ(view->width(), form.width());
    EXPECT_EQ(view->height(), viewHeight); // never grown
}

TEST_F(MainFrameTest, SaveWritesAnEmptyFilePromptingTheFirstTime)
{
    StorePort("");
    Start();
    const std::string dir = zumi_test::MakeTempDir("save");
    const std::string target = dir + "/doc.zumi";
    zumi_test::ScopedFilePrompt prompt({QString::fromStdString(target)});
    frame->m_actSave->trigger();
    ASSERT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Save});
    ASSERT_TRUE(QFile::exists(QString::fromStdString(target)));
    EXPECT_EQ(QFile(QString::fromStdString(target)).size(), 0);

    std::ofstream(target) << "something";
    frame->m_actSave->trigger(); // no second prompt
    EXPECT_EQ(prompt.Kinds().size(), 1u);
    EXPECT_EQ(QFile(QString::fromStdString(target)).size(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainFrameTest, SaveAfterOpenAsksAndNeverEmptiesTheOpenedFile)
{
    StorePort("");
    Start();
    const std::string dir = zumi_test::MakeTempDir("open");
    const std::string opened = dir + "/mapping.cfg";
    std::ofstream(opened) << "ZUMI\n1\n";
    zumi_test::ScopedFilePrompt prompt({QString::fromStdString(opened)}); // then cancel
    frame->m_actOpen->trigger();
    frame->m_actSave->trigger();
    EXPECT_EQ(prompt.Kinds(), (std::vector<FilePromptKind>{FilePromptKind::Open, FilePromptKind::Save}));
    EXPECT_EQ(QFile(QString::fromStdString(opened)).size(), 7);
}

TEST_F(MainFrameTest, MenusCarryTheirTextsAndStatusTips)
{
    StorePort("");
    Start();
    const QList<QAction*> menus = frame->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&RC"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Messages"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Info"));
    const QList<QAction*> rc = menus[0]->menu()->actions();
    ASSERT_EQ(rc.size(), 3);
    EXPECT_EQ(rc[0]->text(), QStringLiteral("Change Com Port"));
    EXPECT_TRUE(rc[1]->isSeparator());
    EXPECT_EQ(rc[2]->text(), QStringLiteral("E&xit"));
    const QList<QAction*> messages = menus[1]->menu()->actions();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0]->text(), QStringLiteral("Clear"));
    const QList<QAction*> info = menus[2]->menu()->actions();
    ASSERT_EQ(info.size(), 2);
    EXPECT_EQ(info[0]->text(), QStringLiteral("About"));
    EXPECT_EQ(info[1]->text(), QStringLiteral("Overview"));

    // Highlighting an item puts its tip in the message pane; "Ready" otherwise.
    QStatusBar* bar = frame->statusBar();
    EXPECT_EQ(frame->m_pStatus->m_paneMessage->text(), QStringLiteral("Ready"));
    struct Tip {
        QAction* action;
        QString text;
    };
    for (const Tip& tip : {Tip{rc[0], QStringLiteral("Change the COM Port ZUMI Uses")},
                           Tip{info[1], QStringLiteral("Get some basic help with the application")},
                           Tip{rc[2], QStringLiteral("Quit the application; ")}}) {
        tip.action->showStatusText(frame.get());
        EXPECT_EQ(bar->currentMessage(), tip.text);
    }
    messages[0]->showStatusText(frame.get());
    EXPECT_TRUE(bar->currentMessage().trimmed().isEmpty());
    EXPECT_FALSE(bar->currentMessage().isEmpty()); // blank, not the idle text

    // No menu item leads to New, Open or Save; they are keys only.
    EXPECT_EQ(frame->m_actNew->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(frame->m_actOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(frame->m_actSave->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

TEST_F(MainFrameTest, ClearMenuEmptiesTheLog)
{
    StorePort("");
    Start();
    CTolvixView* view = frame->GetActiveView();
    view->m_bShowMessages = 1;
    CDevInfo pad;
    view->Notify(WM_PAD_EVENT, reinterpret_cast<std::uintptr_t>(&pad), 0);
    ASSERT_EQ(view->m_listMessages->count(), 1);
    frame->m_actClear->trigger();
    EXPECT_EQ(view->m_listMessages->count(), 0);
}

TEST_F(MainFrameTest, LockIndicatorsAreHiddenWhereThePlatformCannotTell)
{
    // Offscreen there is no keyboard to ask.
    Start();
    EXPECT_FALSE(frame->m_pStatus->IndicatorsShown());
    EXPECT_TRUE(frame->m_pStatus->m_paneCaps->isHidden());
    EXPECT_TRUE(frame->m_pStatus->m_paneNum->isHidden());
    EXPECT_TRUE(frame->m_pStatus->m_paneScroll->isHidden());
}

TEST_F(MainFrameTest, LockIndicatorsShowTheirTextWhileOn)
{
    CStatusPanes* panes = frame->m_pStatus;
    panes->ShowLocks(LockKeys{true, false, true});
    EXPECT_EQ(panes->m_paneCaps->text(), QStringLiteral("CAP"));
    EXPECT_EQ(panes->m_paneNum->text(), QString());
    EXPECT_EQ(panes->m_paneScroll->text(), QStringLiteral("SCRL"));
    panes->ShowLocks(LockKeys{false, true, false});
    EXPECT_EQ(panes->m_paneCaps->text(), QString());
    EXPECT_EQ(panes->m_paneNum->text(), QStringLiteral("NUM"));
    EXPECT_EQ(panes->m_paneScroll->text(), QString());
}

} // namespace
