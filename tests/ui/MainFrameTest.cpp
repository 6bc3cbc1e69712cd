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
#include "ViewPeer.h"
#include "ZumiInfo.h"
#include "common/MyError.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/KeyboardDevice.h"
#include "platform/KeyboardState.h"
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

// Clears every setting first, so each test sees only this key. nullopt leaves the key absent,
// which the first-run test shows the window treats as "store and use COM1". sync flushes the store
// before a window reads it.
void StorePort(const std::optional<std::string>& port)
{
    QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
    settings.clear();
    if (port)
        settings.setValue(PORT_KEY, QString::fromStdString(*port));
    settings.sync();
}

// Tells an absent key (nullopt) apart from a stored empty name.
std::optional<std::string> StoredPort()
{
    QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
    if (!settings.contains(PORT_KEY))
        return std::nullopt;
    return settings.value(PORT_KEY).toString().toStdString();
}

// The fixture wires every service to a lambda that counts calls or records arguments, then
// forwards to a std::function member. A test can therefore swap behaviour after SetUp, as long as
// it does so before the window calls that service.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ensures the test application exists before any widget is made.
        zumi_test::TestApp();
        // A relative port name such as "x" must find nothing here.
        ASSERT_EQ(::chdir(zumi_test::MakeTempDir("cwd").c_str()), 0);
        StorePort(std::nullopt);
        services = zumi_test::TestServices();
        services.keys = &keys;
        // Counts keyboard starts. When keyboardError is set it throws CMyError with that text.
        // Otherwise it builds a keyboard system over the fixture's own keys table.
        services.openKeyboard = [this](std::unique_ptr<IKeyboardSystem>& system) {
            ++keyboardsMade;
            if (keyboardError)
                throw CMyError(*keyboardError);
            return KeyboardSystemFor(keys)(system);
        };
        // Counts gamepad-system creations, throws when padError is set, and otherwise defers to
        // makePads.
        services.makeGamepads = [this]() -> std::unique_ptr<IGamepadSystem> {
            ++padsMade;
            if (padError)
                throw CMyError(*padError);
            return makePads();
        };
        // Remembers the link the window passed in, so a test can send through the window's own
        // link.
        services.openLink = [this](CRCXComm& link, std::string port) {
            openedLink = &link;
            return openLink(link, std::move(port));
        };
        services.changePort = [this](QWidget*, CRCXComm* link, std::string& port) {
            return changePort(link, port);
        };
        // The window is built here but not shown. Its start-up sequence runs only after Start
        // shows it.
        frame = std::make_unique<CMainFrame>(services);
    }

    void TearDown() override
    {
        if (frame)
            frame->close();
        frame.reset();
    }

    // Closes the window (which writes its settings), stores `port`, and
    // makes a new window with the same services, as the next run of the
    // program would.
    void MakeNewWindow(const std::optional<std::string>& port)
    {
        // Closing first lets the old window write its settings; StorePort then overwrites them
        // with the value the next run should see.
        TearDown();
        StorePort(port);
        // Resets the captured boxes and the call counters, so expectations count only the new
        // window's start-up.
        boxes.Clear();
        keyboardsMade = 0;
        padsMade = 0;
        frame = std::make_unique<CMainFrame>(services);
    }

    // Shows the window and waits for its start-up sequence.
    void Start()
    {
        frame->show();
        // Uses PumpUntil's default timeout.
        ASSERT_TRUE(PumpUntil([&] { return !frame->StartupPending(); }));
    }

    // Records the opens instead of reaching a real serial port.
    void RecordOpens()
    {
        // Records each port name and reports failure, so no real device is ever touched and the
        // window takes its open-failed path.
        openLink = [this](CRCXComm&, std::string port) {
            opened.push_back(port);
            return false;
        };
    }

    QCheckBox* Comms() { return zumi_test::CommsBox(*frame->GetActiveView()); }

    MessageCapture boxes;
    CKeyboardState keys;
    // What the window's services do; a test may change them before it needs them.
    std::function<std::unique_ptr<IGamepadSystem>()> makePads = [] {
        auto system = std::make_unique<CFakeGamepadSystem>();
        system->AddPad("Fake Pad");
        return system;
    };
    // By default the window's own CRCXComm opens the port as usual.
    std::function<bool(CRCXComm&, std::string)> openLink = [](CRCXComm& link, std::string port) {
        return link.Open(std::move(port));
    };
    // By default the port dialog is treated as cancelled.
    std::function<bool(CRCXComm*, std::string&)> changePort = [](CRCXComm*, std::string&) { return false; };
    CRCXComm* openedLink = nullptr; // the window's link, as its opener was given it
    CServices services;
    std::unique_ptr<CMainFrame> frame;
    // When set, the keyboard service throws with this text.
    std::optional<std::string> keyboardError;
    // When set, the gamepad service throws with this text.
    std::optional<std::string> padError;
    int keyboardsMade = 0;
    int padsMade = 0;
    std::vector<std::string> opened;
};

TEST_F(MainFrameTest, FirstRunStoresCom1AndOpensIt)
{
    // With no stored key, COM1 is both stored and opened. RecordOpens makes the open fail, so the
    // box appears and Comms stays unticked.
    RecordOpens();
    Start();
    EXPECT_EQ(StoredPort(), std::optional<std::string>("COM1"));
    EXPECT_EQ(opened, std::vector<std::string>{"COM1"});
    EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{{"Unable to open communication port COM1", "Error"}}));
    EXPECT_FALSE(Comms()->isChecked());
    // The sequence goes on after the box.
    EXPECT_NE(frame->KeyboardInput(), nullptr);
    EXPECT_NE(frame->PadInput(), nullptr);
}

TEST_F(MainFrameTest, StoredLowerCaseXIsAPortName)
{
    // SetUp changed into an empty temporary folder, so the relative name "x" finds no device.
    StorePort("x");
    Start();
    // The second line says why: there is no device "x" in the working folder.
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<Box>{{"Unable to open communication port x\nThere is no device at x. Is the tower "
                                 "plugged in? Pick the port under RC > Change Com Port.",
                                 "Error"}}));
    EXPECT_EQ(StoredPort(), std::optional<std::string>("x"));
    // The link keeps the name it failed on, and remains closed.
    ASSERT_NE(frame->Link(), nullptr);
    EXPECT_EQ(frame->Link()->m_strPort, "x");
    EXPECT_FALSE(frame->Link()->IsOpen());
}

// An empty stored name means no port: nothing is opened and no box appears, while the empty name
// stays stored.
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
    QListWidget* devices = zumi_test::DeviceList(*frame->GetActiveView());
    // Lines are sorted by text, so "Fake Pad:1" comes before "Keyboard:1".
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
    // Keeps the pad and a raw pointer to its system so the test can unplug and add pads after
    // start. The window owns the system, so the pointer is valid while the window lives.
    makePads = [&] {
        auto system = std::make_unique<CFakeGamepadSystem>();
        pad = system->AddPad("Gamepad");
        plug = system.get();
        return system;
    };
    StorePort("");
    Start();
    CTolvixView* view = frame->GetActiveView();
    QListWidget* devices = zumi_test::DeviceList(*view);
    QLabel* message = zumi_test::PaneNamed(*frame, "messagePane");
    ASSERT_EQ(devices->count(), 2);
    ASSERT_EQ(devices->item(0)->text(), QStringLiteral("Gamepad:1"));
    EXPECT_FALSE(CTolvixViewPeer::IsDeviceUnplugged(*view, 0));
    // Without ForegroundRole data, the line uses the list's normal colour.
    EXPECT_FALSE(devices->item(0)->data(Qt::ForegroundRole).isValid());

    pad->Unplug();
    // The unplug reaches the view from the poll thread, so the test pumps events until the view
    // marks row 0.
    ASSERT_TRUE(PumpUntil([&] { return CTolvixViewPeer::IsDeviceUnplugged(*view, 0); }));
    EXPECT_EQ(devices->item(0)->text(), QStringLiteral("Gamepad:1"));
    // A grey line uses the palette's disabled text colour.
    EXPECT_EQ(devices->item(0)->foreground().color(),
              devices->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(devices->item(0)->data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Gamepad:1 (unplugged)"));
    EXPECT_EQ(message->text(), QStringLiteral("Gamepad:1 (unplugged)"));
    EXPECT_FALSE(CTolvixViewPeer::IsDeviceUnplugged(*view, 1)) << "the keyboard line";

    // The new pad becomes instance 2 and sorts ahead of "Gamepad:1", which moves to row 1 and
    // stays greyed.
    plug->AddPad("Another Pad");
    ASSERT_TRUE(PumpUntil([&] { return devices->count() == 3; }));
    EXPECT_EQ(devices->item(0)->text(), QStringLiteral("Another Pad:2"));
    EXPECT_EQ(devices->item(1)->text(), QStringLiteral("Gamepad:1"));
    EXPECT_TRUE(CTolvixViewPeer::IsDeviceUnplugged(*view, 1));

    // Another pad named "Gamepad" is taken as the unplugged one coming back. The count stays at 3
    // and row 1 keeps "Gamepad:1" but loses its grey colour and description.
    plug->AddPad("Gamepad");
    ASSERT_TRUE(PumpUntil([&] { return !CTolvixViewPeer::IsDeviceUnplugged(*view, 1); }));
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
    ASSERT_NE(frame->Link(), nullptr);
    EXPECT_TRUE(frame->Link()->IsOpen());
    EXPECT_TRUE(Comms()->isChecked());
    // Sends through the link the window opened and expects the framed bytes on the tower's side.
    openedLink->Send(5);
    EXPECT_EQ(tower.Read(9), zumi_test::ExpectedFrame(5));
}

TEST(LinkStateText, NamesThePortItsPathAndTheState)
{
    // The test environment sets ZUMI_USB_TOWER to the node that "USB1" leads to.
    const std::string usbNode = std::getenv("ZUMI_USB_TOWER");
    // COMn maps to /dev/ttyS(n-1) in either case, so com12 gives ttyS11. Plain paths are shown
    // alone, an empty name reads "none", and the Lent state reads "downloading".
    const struct {
        std::string port;
        LinkState state;
        std::string text;
    } cases[] = {
        {"", LinkState::Closed, "Tower: none (off)"},
        {"COM1", LinkState::Open, "Tower: COM1 = /dev/ttyS0 (on)"},
        {"com12", LinkState::Closed, "Tower: com12 = /dev/ttyS11 (off)"},
        {"/dev/ttyUSB0", LinkState::Open, "Tower: /dev/ttyUSB0 (on)"},
        {"USB1", LinkState::Open, "Tower: USB1 = " + usbNode + " (on)"},
        {"USB1", LinkState::Lost, "Tower: USB1 = " + usbNode + " (lost)"},
        {"/tmp/rcx-tower", LinkState::Lost, "Tower: /tmp/rcx-tower (lost)"},
        {"COM2", LinkState::Lent, "Tower: COM2 = /dev/ttyS1 (downloading)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkStateText(c.port, c.state).toStdString(), c.text) << c.port;
}

// Each click on Comms updates the pane at once, with no pumping.
TEST_F(MainFrameTest, StatusBarFollowsTheLink)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    QLabel* pane = zumi_test::PaneNamed(*frame, "linkPane");
    EXPECT_EQ(pane->text().toStdString(), "Tower: " + tower.SlavePath() + " (on)");
    zumi_test::ClickWidget(Comms());
    EXPECT_EQ(pane->text().toStdString(), "Tower: " + tower.SlavePath() + " (off)");
    zumi_test::ClickWidget(Comms());
    EXPECT_EQ(pane->text().toStdString(), "Tower: " + tower.SlavePath() + " (on)");
}

TEST_F(MainFrameTest, PortHeldByAnotherProgramSaysSoUnderTheBoxText)
{
    zumi_test::Pty tower;
    // A second CRCXComm holding the pty stands for another program, so the window's open finds the
    // port busy.
    CRCXComm other; // the other program
    ASSERT_TRUE(other.Open(tower.SlavePath()));
    StorePort(tower.SlavePath());
    Start();
    const std::string first = "Unable to open communication port " + tower.SlavePath();
    const std::vector<Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    // The second line of the box names the busy port and says to close the other program.
    EXPECT_EQ(shown[0].text,
              first + "\n" + tower.SlavePath() +
                  " is in use by another program (a second ZUMI, nqc, a terminal program). Close "
                  "that program and try again.");
    EXPECT_EQ(zumi_test::PaneNamed(*frame, "linkPane")->text().toStdString(),
              "Tower: " + tower.SlavePath() + " (off)");
    other.Close();
}

// A port given on the command line is opened and never stored, whether a
// port was stored before or this is the first run.
TEST_F(MainFrameTest, PortOverrideIsUsedAndNotStored)
{
    zumi_test::Pty tower;
    // Runs once with COM3 stored and once with no key. Either way, the stored state must come out
    // exactly as it went in, so a first run with an override does not store COM1.
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>("COM3"), std::optional<std::string>()}) {
        SCOPED_TRACE(stored.value_or("(first run)"));
        MakeNewWindow(stored);
        frame->SetPortOverride(tower.SlavePath());
        Start();
        EXPECT_TRUE(frame->Link()->IsOpen());
        EXPECT_EQ(frame->Link()->m_strPort, tower.SlavePath());
        EXPECT_EQ(StoredPort(), stored);
    }
}

// Reopening after the pty is gone must untick Comms before the box appears. Note that this path
// says "communications", while the start-up path says "communication".
TEST_F(MainFrameTest, CommsOffThenOnWithAFailingPortUnchecksBeforeTheBox)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    ASSERT_TRUE(Comms()->isChecked());

    zumi_test::ClickWidget(Comms());
    EXPECT_FALSE(frame->Link()->IsOpen());
    // Switching back on works while the tower is there.
    zumi_test::ClickWidget(Comms());
    EXPECT_TRUE(frame->Link()->IsOpen());
    EXPECT_TRUE(boxes.Boxes().empty());

    zumi_test::ClickWidget(Comms());
    // Once the master end is closed, reopening the pty path fails.
    tower.CloseMaster(); // the pty is gone: opening fails now
    std::vector<bool> checkedAtBox;
    UserMessageHandler previous =
        SetUserMessageHandler([&](MessageKind kind, const std::string& text, const std::string& caption) {
            checkedAtBox.push_back(Comms()->isChecked());
            previous(kind, text, caption);
        });
    zumi_test::ClickWidget(Comms());
    SetUserMessageHandler(previous);

    const std::vector<Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (Box{"Unable to open communications port " + tower.SlavePath() +
                                 "\nThere is no device at " + tower.SlavePath() +
                                 ". Is the tower plugged in? Pick the port under RC > Change Com Port.",
                             "Error"}));
    EXPECT_EQ(checkedAtBox, std::vector<bool>{false}); // the view was told first
    EXPECT_FALSE(Comms()->isChecked());
    EXPECT_FALSE(frame->Link()->IsOpen());
    // A failed reopen leaves the stored port as it was.
    EXPECT_EQ(StoredPort(), std::optional<std::string>(tower.SlavePath()));
}

// An empty name leaves nothing after the phrase, and the second line says that no port is chosen.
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
    changePort = [&](CRCXComm* link, std::string& port) {
        EXPECT_EQ(link, frame->Link());
        port = tower.SlavePath();
        return true;
    };
    zumi_test::ActionNamed(*frame, "changeCom")->trigger();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(frame->Link()->IsOpen());
    EXPECT_TRUE(Comms()->isChecked());
    EXPECT_EQ(StoredPort(), std::optional<std::string>(tower.SlavePath()));
}

// A settings file that cannot be written (here a plain file stands where the
// settings folder should be; permission bits would not stop root): the
// program works on and says so once.
TEST_F(MainFrameTest, UnwritableSettingsAreReportedOnceAndTheProgramWorksOn)
{
    // A plain file is put where QSettings would create the organisation folder under
    // XDG_CONFIG_HOME, so the settings cannot be saved. Any real folder is moved aside first.
    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + ZUMI_ORG_NAME;
    const std::string moved = folder + ".away";
    const bool hadFolder = ::rename(folder.c_str(), moved.c_str()) == 0;
    std::ofstream(folder).put('x');
    // The destructor removes the file and moves the folder back even when an ASSERT returns early.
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
    // There are two boxes, in this order: the save failure under the application's name, then the
    // failure to open COM1.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, ZUMI_APP_NAME);
    EXPECT_EQ(shown[0].text.rfind("Unable to save the settings to " + folder + "/", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[1], (Box{"Unable to open communication port COM1", "Error"}));
    EXPECT_NE(frame->KeyboardInput(), nullptr);
    EXPECT_NE(frame->PadInput(), nullptr);

    // A later change of port still works and does not say it again.
    openLink = [](CRCXComm& link, std::string port) { return link.Open(std::move(port)); };
    changePort = [&](CRCXComm*, std::string& port) {
        port = tower.SlavePath();
        return true;
    };
    zumi_test::ActionNamed(*frame, "changeCom")->trigger();
    EXPECT_TRUE(frame->Link()->IsOpen());
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

// The change-port path shows two boxes, both ending with "Try another port" advice instead of the
// menu hint. Both boxes appear while Comms is still ticked, and only then is the view unticked.
TEST_F(MainFrameTest, ChangeComPortFailureShowsTwoBoxesUnchecksAndKeepsTheSetting)
{
    zumi_test::Pty tower;
    StorePort(tower.SlavePath());
    Start();
    ASSERT_TRUE(Comms()->isChecked());
    const std::string bad = zumi_test::TempRoot() + "/no-such-tower";
    changePort = [&](CRCXComm*, std::string& port) {
        port = bad;
        return true;
    };
    std::vector<bool> checkedAtBox;
    UserMessageHandler previous =
        SetUserMessageHandler([&](MessageKind kind, const std::string& text, const std::string& caption) {
            checkedAtBox.push_back(Comms()->isChecked());
            previous(kind, text, caption);
        });
    zumi_test::ActionNamed(*frame, "changeCom")->trigger();
    SetUserMessageHandler(previous);

    const std::vector<Box> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    // The user has just picked the port there: both boxes say what else to try.
    const std::string why = "\nThere is no device at " + bad +
                            ". Is the tower plugged in? Try another port, or check the tower and its cable.";
    EXPECT_EQ(shown[0], (Box{"Unable to open change communications port to " + bad + why, "Error"}));
    EXPECT_EQ(shown[1], (Box{"Unable to change com port to " + bad + why, "Error"}));
    EXPECT_EQ(checkedAtBox, (std::vector<bool>{true, true})); // both boxes before the view is told
    EXPECT_FALSE(Comms()->isChecked());
    EXPECT_FALSE(frame->Link()->IsOpen());
    // The link keeps the failed name, while the stored setting keeps the old port.
    EXPECT_EQ(frame->Link()->m_strPort, bad);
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
    // Both a cancel and an accepted empty name leave the link open on the old port, show no box,
    // and store nothing.
    for (const Answer& answer : {Answer{false, "/dev/other"}, Answer{true, ""}}) {
        changePort = [&](CRCXComm*, std::string& port) {
            port = answer.port;
            return answer.ok;
        };
        zumi_test::ActionNamed(*frame, "changeCom")->trigger();
        EXPECT_TRUE(frame->Link()->IsOpen());
        EXPECT_EQ(frame->Link()->m_strPort, tower.SlavePath());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(StoredPort(), std::optional<std::string>(tower.SlavePath()));
}

// An input source that cannot start says so with its own text under the
// application's name. The keyboard starts first: its failure ends the
// sequence, the gamepads' leaves the keyboard running.
TEST_F(MainFrameTest, InputFailureShowsItsTextAndStopsWhatComesAfter)
{
    // The keyboard starts first. If it fails, the gamepads are never made (0 calls). If the
    // gamepads fail, the keyboard keeps running after one gamepad call. PadInput is null in both
    // cases, and the link exists in both.
    const struct {
        const char* keyboardFails;
        const char* padsFail;
        bool keyboardRuns;
        int padsMade;
    } CASES[] = {
        {"Unable to create Keyboard device", nullptr, false, 0},
        {nullptr, "Unable to create DirectInput", true, 1},
    };
    for (const auto& c : CASES) {
        const std::string text = c.keyboardFails ? c.keyboardFails : c.padsFail;
        SCOPED_TRACE(text);
        keyboardError = c.keyboardFails ? std::optional<std::string>(c.keyboardFails) : std::nullopt;
        padError = c.padsFail ? std::optional<std::string>(c.padsFail) : std::nullopt;
        // An empty port keeps the open from showing a box, so the only box is the input failure.
        MakeNewWindow("");
        Start();
        EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{{text, ZUMI_APP_NAME}}));
        EXPECT_EQ(frame->KeyboardInput() != nullptr, c.keyboardRuns);
        EXPECT_EQ(frame->PadInput(), nullptr);
        EXPECT_EQ(padsMade, c.padsMade);
        EXPECT_NE(frame->Link(), nullptr);
    }
}

TEST_F(MainFrameTest, ShowingAgainDoesNotStartAgain)
{
    StorePort("");
    Start();
    frame->hide();
    frame->show();
    // Two passes give any re-queued start-up a chance to run. The counters staying at 1 shows that
    // none did.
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
    EXPECT_EQ(frame->PadInput(), nullptr);
    EXPECT_EQ(frame->KeyboardInput(), nullptr);
    // Closing the window releases both input sources and the link.
    EXPECT_EQ(frame->Link(), nullptr);
    // The view no longer takes notifications.
    zumi_test::LoggingBox(*frame->GetActiveView())->click();
    CDevInfo pad;
    frame->GetActiveView()->Notify(PadEvent{&pad, 0});
    EXPECT_EQ(zumi_test::MessageLog(*frame->GetActiveView())->count(), 0);
}

TEST_F(MainFrameTest, CaptionStaysThroughNewAndOpenWhichRerunTheInitialUpdate)
{
    StorePort("");
    Start();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QuibbexRC"));
    CTolvixView* view = frame->GetActiveView();
    QCheckBox* logging = zumi_test::LoggingBox(*view);
    logging->click();
    ASSERT_TRUE(logging->isChecked());

    // New unticks the box, while logging itself continues until the next click. The caption stays
    // the same.
    zumi_test::ActionNamed(*frame, "new")->trigger();
    EXPECT_FALSE(logging->isChecked());
    EXPECT_TRUE(CTolvixViewPeer::IsLogging(*view)); // logging goes on until the next click
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QuibbexRC"));

    const std::string file = zumi_test::MakeTempDir("doc") + "/some.cfg";
    std::ofstream(file) << "kept\n";
    logging->click();
    ASSERT_TRUE(logging->isChecked());
    {
        // The prompt answers with the file once, and records that exactly one Open prompt was
        // asked.
        zumi_test::ScopedFilePrompt prompt({QString::fromStdString(file)});
        zumi_test::ActionNamed(*frame, "open")->trigger();
        EXPECT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Open});
    }
    EXPECT_FALSE(logging->isChecked());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QuibbexRC"));
    // The link and the managers are untouched.
    EXPECT_EQ(keyboardsMade, 1);
    EXPECT_NE(frame->PadInput(), nullptr);
}

TEST_F(MainFrameTest, NewAndOpenShrinkTheWindowToTheFormOnly)
{
    StorePort("");
    Start();
    CTolvixView* view = frame->GetActiveView();
    const QSize form = view->FormSize();
    // Makes the window wider and shorter, so that the view ends up shorter than the form.
    frame->resize(frame->width() + 150, frame->height() - 20);
    zumi_test::ProcessEvents();
    const int viewHeight = view->height();
    ASSERT_LT(viewHeight, form.height());
    zumi_test::ActionNamed(*frame, "new")->trigger();
    zumi_test::ProcessEvents();
    EXPECT_EQ(view->width(), form.width());
    // New sets the width back to the form's width but never grows the height to fit the form.
    EXPECT_EQ(view->height(), viewHeight); // never grown
}

TEST_F(MainFrameTest, SaveWritesAnEmptyFilePromptingTheFirstTime)
{
    StorePort("");
    Start();
    const std::string dir = zumi_test::MakeTempDir("save");
    const std::string target = dir + "/doc.zumi";
    // The prompt answers with target once. The first Save asks for a name and writes an empty
    // file.
    zumi_test::ScopedFilePrompt prompt({QString::fromStdString(target)});
    zumi_test::ActionNamed(*frame, "save")->trigger();
    ASSERT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Save});
    ASSERT_TRUE(QFile::exists(QString::fromStdString(target)));
    EXPECT_EQ(QFile(QString::fromStdString(target)).size(), 0);

    std::ofstream(target) << "something";
    // With a name now known, Save writes straight to target, emptying it again without a prompt.
    zumi_test::ActionNamed(*frame, "save")->trigger(); // no second prompt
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
    // The prompt holds only one answer, which Open uses up, so the Save prompt that follows gets
    // no name. The opened file keeps its 7 bytes ("ZUMI\n1\n").
    zumi_test::ScopedFilePrompt prompt({QString::fromStdString(opened)}); // then cancel
    zumi_test::ActionNamed(*frame, "open")->trigger();
    zumi_test::ActionNamed(*frame, "save")->trigger();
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
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Messages"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("&Info"));
    const QList<QAction*> rc = menus[0]->menu()->actions();
    // The RC menu has five entries: three commands, a separator, then Exit.
    ASSERT_EQ(rc.size(), 5);
    EXPECT_EQ(rc[0]->text(), QStringLiteral("&Change Com Port"));
    EXPECT_EQ(rc[1]->text(), QStringLiteral("&Download Program..."));
    EXPECT_EQ(rc[2]->text(), QStringLiteral("Download &Firmware..."));
    EXPECT_TRUE(rc[3]->isSeparator());
    EXPECT_EQ(rc[4]->text(), QStringLiteral("E&xit"));
    const QList<QAction*> messages = menus[1]->menu()->actions();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0]->text(), QStringLiteral("&Clear"));
    const QList<QAction*> info = menus[2]->menu()->actions();
    ASSERT_EQ(info.size(), 2);
    EXPECT_EQ(info[0]->text(), QStringLiteral("&About"));
    EXPECT_EQ(info[1]->text(), QStringLiteral("&Overview"));

    // Highlighting an item puts its tip in the message pane; "Ready" otherwise.
    QStatusBar* bar = frame->statusBar();
    EXPECT_EQ(zumi_test::PaneNamed(*frame, "messagePane")->text(), QStringLiteral("Ready"));
    struct Tip {
        QAction* action;
        QString text;
    };
    // Showing an action's status text puts its tip into the status bar. The Exit tip ends with ";
    // " exactly as written.
    for (const Tip& tip : {Tip{rc[0], QStringLiteral("Change the COM Port ZUMI Uses")},
                           Tip{info[1], QStringLiteral("Get some basic help with the application")},
                           Tip{rc[4], QStringLiteral("Quit the application; ")}}) {
        tip.action->showStatusText(frame.get());
        EXPECT_EQ(bar->currentMessage(), tip.text);
    }
    // Clear's tip is blank rather than empty, so the status bar does not fall back to its idle
    // "Ready".
    messages[0]->showStatusText(frame.get());
    EXPECT_TRUE(bar->currentMessage().trimmed().isEmpty());
    EXPECT_FALSE(bar->currentMessage().isEmpty()); // blank, not the idle text

    // No menu item leads to New, Open or Save; they are keys only.
    EXPECT_EQ(zumi_test::ActionNamed(*frame, "new")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(zumi_test::ActionNamed(*frame, "open")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(zumi_test::ActionNamed(*frame, "save")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

TEST_F(MainFrameTest, ClearMenuEmptiesTheLog)
{
    StorePort("");
    Start();
    CTolvixView* view = frame->GetActiveView();
    zumi_test::LoggingBox(*view)->click();
    CDevInfo pad;
    // Logging is ticked first so that the notify adds exactly one log line.
    view->Notify(PadEvent{&pad, 0});
    ASSERT_EQ(zumi_test::MessageLog(*view)->count(), 1);
    zumi_test::ActionNamed(*frame, "clear")->trigger();
    EXPECT_EQ(zumi_test::MessageLog(*view)->count(), 0);
}

// The offscreen platform gives the panes no lock reader, so all three indicators are hidden.
TEST_F(MainFrameTest, LockIndicatorsAreHiddenWhereThePlatformCannotTell)
{
    // Offscreen there is no keyboard to ask.
    Start();
    EXPECT_FALSE(frame->findChild<CStatusPanes*>()->IndicatorsShown());
    EXPECT_TRUE(zumi_test::PaneNamed(*frame, "capsPane")->isHidden());
    EXPECT_TRUE(zumi_test::PaneNamed(*frame, "numPane")->isHidden());
    EXPECT_TRUE(zumi_test::PaneNamed(*frame, "scrollPane")->isHidden());
}

// A lock reader whose keys the test sets.
class SetLockKeys : public ILockReader {
public:
    explicit SetLockKeys(std::shared_ptr<LockKeys> keys) : m_keys(std::move(keys)) {}
    bool Read(LockKeys& keys) override
    {
        keys = *m_keys;
        return true;
    }

private:
    std::shared_ptr<LockKeys> m_keys;
};

TEST_F(MainFrameTest, LockIndicatorsShowTheirTextWhileOn)
{
    const struct {
        LockKeys keys;
        const char* caps;
        const char* num;
        const char* scroll;
    } CASES[] = {
        {{true, false, true}, "CAP", "", "SCRL"},
        {{false, true, false}, "", "NUM", ""},
        {{false, false, false}, "", "", ""},
    };
    auto keys = std::make_shared<LockKeys>();
    CServices services = zumi_test::TestServices();
    services.makeLockReader = [keys] { return std::make_unique<SetLockKeys>(keys); };
    // A separate window with a lock reader, built on the stack and never shown. Its indicators are
    // shown nonetheless.
    CMainFrame withLocks(services);
    EXPECT_TRUE(withLocks.findChild<CStatusPanes*>()->IndicatorsShown());
    for (const auto& c : CASES) {
        *keys = c.keys;
        // The panes read the keys on their own timer.
        const auto shows = [&] {
            return zumi_test::PaneNamed(withLocks, "capsPane")->text() == QLatin1String(c.caps) &&
                   zumi_test::PaneNamed(withLocks, "numPane")->text() == QLatin1String(c.num) &&
                   zumi_test::PaneNamed(withLocks, "scrollPane")->text() == QLatin1String(c.scroll);
        };
        EXPECT_TRUE(PumpUntil(shows)) << c.caps << "|" << c.num << "|" << c.scroll;
    }
}

} // namespace
