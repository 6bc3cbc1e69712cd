// test-labels: threads
// The real main window, offscreen, with its real input sources: a key event
// carrying a native scan code and an SDL virtual joystick button each reach
// the tower (a pty) as a frame and the log as a line; closing the window
// while events flow returns.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "common/SharedBytes.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/KeyboardState.h"
#include "support/HangGuard.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/VirtualPads.h"
#include "ui/ButtonDlg.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;

using zumi_test::SCAN_KEY_A;

constexpr std::uint8_t KEY_A_MAKE = 44;
constexpr std::uint8_t KEY_A_BREAK = 45;
constexpr std::uint8_t PAD_BTN1_MAKE = 33;
constexpr std::uint8_t PAD_BTN1_BREAK = 34;

// Reads the tower while the GUI thread keeps handling the notifications
// that the poll threads wait on.
std::vector<std::uint8_t> ReadFrames(zumi_test::Pty& tower, std::size_t count,
                                     std::chrono::milliseconds limit = 3000ms)
{
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        const std::vector<std::uint8_t> more = tower.Read(count - got.size(), 5ms);
        got.insert(got.end(), more.begin(), more.end());
        zumi_test::ProcessEvents();
    }
    return got;
}

// Whatever reaches the tower in a quiet moment, handling notifications meanwhile.
std::vector<std::uint8_t> DrainQuiet(zumi_test::Pty& tower, std::chrono::milliseconds span = 200ms)
{
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<std::uint8_t> more = tower.Read(64, 5ms);
        got.insert(got.end(), more.begin(), more.end());
        zumi_test::ProcessEvents();
    }
    return got;
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pads.SkipReason().empty())
            GTEST_SKIP() << pads.SkipReason();
        zumi_test::TestApp();
        pads.Attach("E2E Pad");
        {
            QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
            settings.clear();
            settings.setValue(QStringLiteral("Settings/Com"), QString::fromStdString(tower.SlavePath()));
        }
        SystemKeyboard().ReleaseAll();
        frame = std::make_unique<CMainFrame>(zumi_test::TestServices());
        ASSERT_TRUE(zumi_test::ShowActive(frame.get()));
        zumi_test::PumpUntil([&] { return !frame->StartupPending(); }, 3s);
        ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
        ASSERT_NE(frame->KeyboardInput(), nullptr);
        ASSERT_NE(frame->PadInput(), nullptr);
        ASSERT_EQ(frame->PadInput()->m_nLastPad, 0);
        ASSERT_TRUE(frame->Link()->IsOpen());
        // Painting is not under test. Qt's raster engine hands large fills
        // (the log's scroll bar) to its own thread pool, whose hand-off the
        // thread sanitizer cannot see in the uninstrumented Qt libraries.
        frame->setUpdatesEnabled(false);

        view = frame->GetActiveView();
        CDevInfo* kbd = zumi_test::DeviceOnLine(*view, QStringLiteral("Keyboard:1"));
        ASSERT_NE(kbd, nullptr);
        StoreShared(kbd->m_keyMsg[SCAN_KEY_A], KEY_A_MAKE);
        StoreShared(kbd->m_keyMsg[KEY_BREAK_OFFSET + SCAN_KEY_A], KEY_A_BREAK);
        CDevInfo* pad = zumi_test::DeviceOnLine(*view, QStringLiteral("E2E Pad:1"));
        ASSERT_EQ(pad, &frame->PadInput()->m_pads[0]);
        StoreShared(pad->m_padMsg[4], PAD_BTN1_MAKE);
        StoreShared(pad->m_padMsg[4 + PAD_BREAK_OFFSET], PAD_BTN1_BREAK);
        zumi_test::LoggingBox(*view)->click();
        ASSERT_TRUE(view->IsLogging());
        // Nothing has gone out yet.
        ASSERT_TRUE(DrainQuiet(tower, 60ms).empty());
    }

    void TearDown() override
    {
        if (frame) {
            zumi_test::HangGuard guard("closing the window", 20s);
            frame->close();
            frame.reset();
        }
        SystemKeyboard().ReleaseAll();
    }

    std::vector<std::string> LogLines() const { return zumi_test::LogLines(*view); }

    zumi_test::VirtualPads pads;
    zumi_test::Pty tower;
    zumi_test::MessageCapture boxes;
    std::unique_ptr<CMainFrame> frame;
    CTolvixView* view = nullptr;
};

TEST_F(EndToEndTest, KeyEventWithNativeScanCodeReachesTheTower)
{
    // Sent to a child with the focus: the application-wide filter still sees it.
    zumi_test::DeviceList(*view)->setFocus();
    zumi_test::SendKeyA(zumi_test::DeviceList(*view), QEvent::KeyPress);
    EXPECT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({KEY_A_MAKE}));
    // Auto-repeat while held sends nothing.
    zumi_test::SendKeyA(zumi_test::DeviceList(*view), QEvent::KeyRelease, true);
    zumi_test::SendKeyA(zumi_test::DeviceList(*view), QEvent::KeyPress, true);
    EXPECT_TRUE(DrainQuiet(tower, 100ms).empty());
    zumi_test::SendKeyA(zumi_test::DeviceList(*view), QEvent::KeyRelease);
    EXPECT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({KEY_A_BREAK}));
    DrainQuiet(tower, 60ms);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Keyboard:1: A (44) - MAKE", "Keyboard:1: A (45) - BREAK"}));
}

TEST_F(EndToEndTest, LosingActivationReleasesHeldKeysAndIgnoresPresses)
{
    zumi_test::SendKeyA(frame.get(), QEvent::KeyPress);
    ASSERT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({KEY_A_MAKE}));
    QWidget other;
    ASSERT_TRUE(zumi_test::ShowActive(&other));
    ASSERT_FALSE(frame->isActiveWindow());
    // The key's release goes to the other window; the break goes out anyway.
    EXPECT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({KEY_A_BREAK}));
    // Presses while another window is active are not ours.
    zumi_test::SendKeyA(&other, QEvent::KeyPress);
    EXPECT_TRUE(DrainQuiet(tower, 100ms).empty());
    zumi_test::SendKeyA(&other, QEvent::KeyRelease);
}

TEST_F(EndToEndTest, VirtualJoystickButtonReachesTheTower)
{
    pads.SetButton(0, 0, true);
    EXPECT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({PAD_BTN1_MAKE}));
    pads.SetButton(0, 0, false);
    EXPECT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({PAD_BTN1_BREAK}));
    DrainQuiet(tower, 60ms);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"E2E Pad:1:Btn 1 MAKE (33)", "E2E Pad:1:Btn 1 BREAK (34)"}));
}

// While alive, every Button Mapping dialog that shows gets no painting.
class NoPaintingOfDialogs : public QObject {
public:
    NoPaintingOfDialogs() { qApp->installEventFilter(this); }
    ~NoPaintingOfDialogs() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dlg = qobject_cast<CButtonDlg*>(watched))
                dlg->setUpdatesEnabled(false);
        return false;
    }
};

// Opens the Button Mapping dialog of device line `line` with a double-click,
// as the user does, runs `inside` while it is up and active, then cancels it.
void WithMappingDialog(CTolvixView* view, const QString& line, const std::function<void(CButtonDlg&)>& inside)
{
    QListWidget* list = zumi_test::DeviceList(*view);
    const QList<QListWidgetItem*> found = list->findItems(line, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << line.toStdString();
    // Painting is not under test here either (see the fixture): the dialog
    // is a window of its own, so it is kept from painting as it shows.
    NoPaintingOfDialogs noPainting;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        CButtonDlg* dlg = nullptr;
        const bool up = zumi_test::PumpUntil([&] {
            dlg = qobject_cast<CButtonDlg*>(QApplication::activeModalWidget());
            return dlg != nullptr && dlg->isActiveWindow();
        });
        EXPECT_TRUE(up) << "the dialog did not come up active";
        if (dlg == nullptr)
            return;
        if (up)
            inside(*dlg);
        ran = true;
        dlg->reject();
    });
    const QPoint at = list->visualItemRect(found.first()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(ran);
}

// The text of the dialog's selected row, "" when none is; and whether that
// row lies inside the visible part of the list.
std::string SelectedControl(const CButtonDlg& dlg, bool* shown = nullptr)
{
    QTableWidget* table = dlg.ListControls();
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    if (selected.isEmpty())
        return "";
    const int row = selected.first()->row();
    if (shown)
        *shown = table->viewport()->rect().contains(table->visualItemRect(table->item(row, 0)));
    return table->item(row, 0)->text().toStdString();
}

TEST_F(EndToEndTest, PadPressesInItsMappingDialogSelectTheirRowsAndStillSend)
{
    constexpr std::uint8_t PAD_BTN20_MAKE = 99;
    CDevInfo* pad = zumi_test::DeviceOnLine(*view, QStringLiteral("E2E Pad:1"));
    ASSERT_NE(pad, nullptr);
    StoreShared(pad->m_padMsg[23], PAD_BTN20_MAKE);
    WithMappingDialog(view, QStringLiteral("E2E Pad:1"), [&](CButtonDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Button Mapping - E2E Pad:1"));
        EXPECT_EQ(SelectedControl(dlg), "");

        pads.SetButton(0, 19, true); // the last row: the list must scroll to it
        EXPECT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({PAD_BTN20_MAKE}));
        bool shown = false;
        EXPECT_TRUE(zumi_test::PumpUntil([&] { return SelectedControl(dlg) == "Button 20"; }))
            << SelectedControl(dlg);
        SelectedControl(dlg, &shown);
        EXPECT_TRUE(shown);
        pads.SetButton(0, 19, false);
        DrainQuiet(tower, 60ms);
        EXPECT_EQ(SelectedControl(dlg), "Button 20") << "a release selects nothing new";

        pads.SetAxis(0, 1, -32768); // stick up
        EXPECT_TRUE(zumi_test::PumpUntil([&] { return SelectedControl(dlg) == "Up"; }))
            << SelectedControl(dlg);
        SelectedControl(dlg, &shown);
        EXPECT_TRUE(shown);
        pads.SetAxis(0, 1, 0);

        // The keyboard is another device: its keys do not pick pad rows.
        zumi_test::SendKeyA(&dlg, QEvent::KeyPress);
        zumi_test::SendKeyA(&dlg, QEvent::KeyRelease);
        zumi_test::ProcessEvents();
        EXPECT_EQ(SelectedControl(dlg), "Up");
    });
}

TEST_F(EndToEndTest, KeyPressesInTheKeyboardsMappingDialogSelectTheirRowsAndSendNothing)
{
    WithMappingDialog(view, QStringLiteral("Keyboard:1"), [&](CButtonDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Button Mapping - Keyboard:1"));
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : &dlg;
        zumi_test::SendKeyA(to, QEvent::KeyPress);
        bool shown = false;
        EXPECT_EQ(SelectedControl(dlg, &shown), "A");
        EXPECT_TRUE(shown);
        EXPECT_TRUE(DrainQuiet(tower, 150ms).empty()) << "the dialog, not the main window, is active";
        zumi_test::SendKeyA(to, QEvent::KeyRelease);
        EXPECT_TRUE(DrainQuiet(tower, 100ms).empty());
        EXPECT_TRUE(dlg.isVisible());
    });
    // Back in the main window the key drives again.
    ASSERT_TRUE(zumi_test::ShowActive(frame.get()));
    zumi_test::SendKeyA(frame.get(), QEvent::KeyPress);
    EXPECT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({KEY_A_MAKE}));
    zumi_test::SendKeyA(frame.get(), QEvent::KeyRelease);
    EXPECT_EQ(ReadFrames(tower, 9), zumi_test::ExpectedFrames({KEY_A_BREAK}));
}

TEST_F(EndToEndTest, ClosingWhileEventsFlowReturns)
{
    // Keep both poll threads busy: a button toggling and a key going up and down.
    std::atomic<bool> stop{false};
    std::thread toggler([&] {
        bool down = false;
        while (!stop) {
            down = !down;
            pads.SetButton(0, 0, down);
            std::this_thread::sleep_for(3ms);
        }
    });
    for (int i = 0; i < 20; ++i) {
        zumi_test::SendKeyA(frame.get(), i % 2 == 0 ? QEvent::KeyPress : QEvent::KeyRelease);
        DrainQuiet(tower, 10ms);
    }
    zumi_test::SendKeyA(frame.get(), QEvent::KeyPress);
    const std::size_t linesBefore = LogLines().size();
    EXPECT_GT(linesBefore, 0u); // events were flowing
    // Let the poll threads queue notifications without this thread taking them.
    std::this_thread::sleep_for(50ms);
    {
        zumi_test::HangGuard guard("closing the window while events flow", 20s);
        frame->close();
    }
    EXPECT_EQ(frame->PadInput(), nullptr);
    EXPECT_EQ(frame->KeyboardInput(), nullptr);
    EXPECT_EQ(frame->Link(), nullptr);
    stop = true;
    toggler.join();
    // Queued notifications come round after the close and are dropped.
    const std::size_t lines = LogLines().size();
    zumi_test::ProcessEvents();
    EXPECT_EQ(LogLines().size(), lines);
    frame.reset();
}

} // namespace
