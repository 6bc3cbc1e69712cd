// The main window worked from the keyboard alone: Tab reaches every control
// in reading order, each menu and button has a mnemonic of its own, Enter on
// a device line opens its mapping, and a whole task, from picking a device to
// quitting, is done by key events through the real widgets. Also: at its
// smallest size no control of the window lies over another.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "link/RCXComm.h"
#include "model/DevInfo.h"
#include "platform/KeyboardState.h"
#include "support/FakeGamepads.h"
#include "support/FakeKeyboard.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/TestEnv.h"
#include "ui/ButtonDlg.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"

namespace {

using zumi_test::FocusName;
using zumi_test::Found;
using zumi_test::PressKey;
using zumi_test::PressMnemonic;
using zumi_test::TypeKeys;

constexpr int SCAN_W = 17;

// The letter after '&' in a control's text, or 0.
QChar Mnemonic(const QString& text)
{
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    return amp < 0 || amp + 1 >= text.size() ? QChar() : text.at(amp + 1).toLower();
}

class KeyboardOnlyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        {
            QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
            settings.clear();
            settings.setValue(QStringLiteral("Settings/Com"), QString::fromStdString(tower.SlavePath()));
        }
        CServices services = zumi_test::TestServices();
        services.keys = &keys;
        services.openKeyboard = KeyboardSystemFor(keys);
        services.makeGamepads = [] {
            auto system = std::make_unique<CFakeGamepadSystem>();
            system->AddPad("Fake Pad");
            return system;
        };
        services.openUrl = [this](const QUrl& url) {
            urls.push_back(url);
            return true;
        };
        frame = std::make_unique<CMainFrame>(services);
    }

    void TearDown() override
    {
        if (frame) {
            boxes.Answer({SaveChoice::Discard});
            frame->close();
        }
        frame.reset();
    }

    void Start()
    {
        ASSERT_TRUE(zumi_test::ShowActive(frame.get()));
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return !frame->StartupPending(); }));
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return Devices()->count() == 2; }));
    }

    // The dialog closed: the desktop gives the main window the keyboard back,
    // which offscreen, without a window manager, the test does.
    void BackToTheWindow() { ASSERT_TRUE(zumi_test::ShowActive(frame.get())); }

    CTolvixView& View() const { return *frame->GetActiveView(); }
    QListWidget* Devices() const { return zumi_test::DeviceList(View()); }
    QString SelectedLine() const
    {
        const QList<QListWidgetItem*> selected = Devices()->selectedItems();
        return selected.isEmpty() ? QString() : selected.first()->text();
    }

    zumi_test::Pty tower;
    zumi_test::MessageCapture boxes;
    CKeyboardState keys;
    std::vector<QUrl> urls;
    std::unique_ptr<CMainFrame> frame;
};

// Tab goes round every control of the window in reading order and stops
// nowhere else; Shift+Tab goes back.
TEST_F(KeyboardOnlyTest, TabVisitsEveryControlInReadingOrder)
{
    Start();
    const std::vector<QString> order{"devices", "load",     "save", "comms",
                                     "logging", "messages", "web",  "devices"};
    const int steps = static_cast<int>(order.size()) - 1;
    EXPECT_EQ(zumi_test::FocusWalk(steps), order);
    EXPECT_EQ(zumi_test::FocusWalk(steps, true), std::vector<QString>(order.rbegin(), order.rend()));
}

// Every menu, menu item, button and labelled control has a mnemonic, and no
// two in one place share a letter.
TEST_F(KeyboardOnlyTest, EachMenuAndButtonHasAMnemonicOfItsOwn)
{
    Start();
    std::map<QChar, QString> window; // the letters that work anywhere in the window
    const auto take = [&](const QString& text) {
        const QChar letter = Mnemonic(text);
        EXPECT_FALSE(letter.isNull()) << "no mnemonic: " << text.toStdString();
        if (letter.isNull())
            return;
        const auto [it, fresh] = window.emplace(letter, text);
        EXPECT_TRUE(fresh) << text.toStdString() << " and " << it->second.toStdString() << " share Alt+"
                           << QString(letter).toStdString();
    };
    for (QAction* menu : frame->menuBar()->actions()) {
        take(menu->text());
        std::set<QChar> inMenu;
        for (QAction* item : menu->menu()->actions()) {
            if (item->isSeparator())
                continue;
            const QChar letter = Mnemonic(item->text());
            EXPECT_FALSE(letter.isNull()) << "no mnemonic: " << item->text().toStdString();
            EXPECT_TRUE(inMenu.insert(letter).second) << item->text().toStdString();
        }
    }
    for (QAbstractButton* button : View().findChildren<QAbstractButton*>())
        if (!button->text().isEmpty())
            take(button->text());
    for (QLabel* label : View().findChildren<QLabel*>())
        if (label->buddy() != nullptr)
            take(label->text());
    // The logging box has no text: its label's mnemonic leads to it.
    EXPECT_EQ(zumi_test::MessagesLabel(View())->buddy(), zumi_test::LoggingBox(View()));
}

// Enter on a device line opens that device's mapping, as a double-click does.
TEST_F(KeyboardOnlyTest, EnterOnADeviceLineOpensItsMapping)
{
    Start();
    ASSERT_EQ(FocusName(), QStringLiteral("devices"));
    for (const char* line : {"Keyboard:1", "Fake Pad:1"}) {
        PressKey(QString::fromLatin1(line).startsWith(QLatin1String("K")) ? Qt::Key_End : Qt::Key_Home);
        ASSERT_EQ(SelectedLine(), QString::fromLatin1(line));
        QString caption;
        EXPECT_TRUE(zumi_test::DriveModal<CButtonDlg>([] { PressKey(Qt::Key_Return); },
                                                      [&](CButtonDlg& dlg) { caption = dlg.windowTitle(); }));
        EXPECT_EQ(caption, QStringLiteral("Button Mapping - ") + QString::fromLatin1(line));
        BackToTheWindow();
        EXPECT_EQ(FocusName(), QStringLiteral("devices"));
    }
}

// A keyboard user's whole task: pick the keyboard, open its mapping, make W
// send 9, OK, save it to a file, switch the link off and on, and quit.
TEST_F(KeyboardOnlyTest, AWholeTaskByKeysAlone)
{
    Start();
    ASSERT_TRUE(frame->Link()->IsOpen());
    ASSERT_EQ(FocusName(), QStringLiteral("devices"));
    ASSERT_EQ(SelectedLine(), QStringLiteral("Fake Pad:1"));

    // Pick the keyboard and open its mapping.
    PressKey(Qt::Key_Down);
    ASSERT_EQ(SelectedLine(), QStringLiteral("Keyboard:1"));
    bool edited = false;
    ASSERT_TRUE(zumi_test::DriveModal<CButtonDlg>([] { PressKey(Qt::Key_Return); },
                                                  [&](CButtonDlg& dlg) {
                                                      // As a desktop does, the new dialog gets the keyboard.
                                                      ASSERT_TRUE(zumi_test::ShowActive(&dlg));
                                                      PressKey(Qt::Key_W); // W's row
                                                      PressKey(Qt::Key_F2);
                                                      TypeKeys(QStringLiteral("9"));
                                                      PressMnemonic(Qt::Key_O); // OK
                                                      edited = true;
                                                  }));
    ASSERT_TRUE(edited);
    BackToTheWindow();
    // W now drives the robot with message 9 (its release sends nothing).
    tower.ReadAll();
    PressKey(Qt::Key_W);
    std::vector<std::uint8_t> frames;
    ASSERT_TRUE(zumi_test::PumpUntil([&] {
        const std::vector<std::uint8_t> more = tower.ReadAll(std::chrono::milliseconds(5));
        frames.insert(frames.end(), more.begin(), more.end());
        return frames.size() >= 9;
    }));
    EXPECT_EQ(frames, zumi_test::ExpectedFrame(9));

    // Save... to a file.
    const std::string file = zumi_test::MakeTempDir("task") + "/keys.cfg";
    {
        zumi_test::ScopedFilePrompt prompt({QString::fromStdString(file)});
        PressMnemonic(Qt::Key_S);
        EXPECT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Save});
    }
    CDevInfo saved;
    saved.m_nType = DEVTYPE_KEYBOARD;
    ASSERT_EQ(saved.LoadConfig(file), 1);
    EXPECT_EQ(saved.m_keyMsg[SCAN_W], 9);

    // Comms off and on again.
    QCheckBox* comms = zumi_test::CommsBox(View());
    PressMnemonic(Qt::Key_C);
    EXPECT_TRUE(zumi_test::PumpUntil([&] { return !comms->isChecked(); }));
    EXPECT_FALSE(frame->Link()->IsOpen());
    PressMnemonic(Qt::Key_C);
    EXPECT_TRUE(zumi_test::PumpUntil([&] { return comms->isChecked(); }));
    EXPECT_TRUE(frame->Link()->IsOpen());

    // Quit through the RC menu: nothing is left to save, so nothing is asked.
    PressMnemonic(Qt::Key_R);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "Alt+R opens the RC menu";
    PressKey(Qt::Key_X);
    EXPECT_TRUE(zumi_test::PumpUntil([&] { return frame->isHidden(); }));
    EXPECT_TRUE(boxes.Questions().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The web button opens the site from the keyboard too, and then hands the
// focus to the device list, where Space cannot press it again.
TEST_F(KeyboardOnlyTest, TheWebButtonWorksFromTheKeyboard)
{
    Start();
    QPushButton* web = zumi_test::WebButton(View());
    while (FocusName() != QStringLiteral("web") && urls.empty()) {
        PressKey(Qt::Key_Tab);
        ASSERT_NE(FocusName(), QStringLiteral("devices")) << "Tab never reached the web button";
    }
    PressKey(Qt::Key_Space);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], QUrl(QStringLiteral(ZUMI_HOMEPAGE)));
    EXPECT_FALSE(web->hasFocus());
    EXPECT_EQ(FocusName(), QStringLiteral("devices"));
}

// At the smallest size the window allows, no control lies over another, all
// lie inside the window, and the tower pane still says on or off.
TEST_F(KeyboardOnlyTest, AtItsSmallestNothingOverlaps)
{
    Start();
    frame->resize(1, 1);
    zumi_test::ProcessEvents();
    ASSERT_EQ(frame->size(), frame->minimumSize());
    CTolvixView& view = View();
    std::vector<std::pair<QString, QRect>> controls;
    for (const char* name : {"devices", "messages", "comms", "web", "load", "save", "devicesLabel"})
        controls.emplace_back(QString::fromLatin1(name),
                              Found<QWidget>(view, QString::fromLatin1(name))->geometry());
    // The logging box has no text: what shows of it is its indicator.
    QCheckBox* logging = zumi_test::LoggingBox(view);
    QStyleOptionButton option;
    option.initFrom(logging);
    controls.emplace_back(QStringLiteral("logging"),
                          logging->style()
                              ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, logging)
                              .translated(logging->geometry().topLeft()));
    // The "Messages" label reaches over the logging box by design; its text must not.
    QLabel* messagesLabel = zumi_test::MessagesLabel(view);
    const QRect labelText(messagesLabel->geometry().topLeft(),
                          QSize(messagesLabel->fontMetrics().horizontalAdvance(
                                    QString(messagesLabel->text()).remove(QLatin1Char('&'))),
                                messagesLabel->height()));
    controls.emplace_back(QStringLiteral("messagesLabel text"), labelText);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(view.rect().contains(controls[i].second))
            << controls[i].first.toStdString() << " lies outside the window";
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                << controls[i].first.toStdString() << " and " << controls[j].first.toStdString()
                << " overlap";
    }
    const QString link = zumi_test::PaneNamed(*frame, "linkPane")->text();
    EXPECT_TRUE(link.endsWith(QStringLiteral("(on)"))) << link.toStdString();
}

} // namespace
