// "Which control is this?": the Button Mapping dialog names its device in the
// caption, and pressing a control of that device selects and shows its row.
// Keys arrive as the keyboard delivers them (a native scan code, to the
// widget with the focus); pad presses arrive as the view's notifications.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "ui/ButtonDlg.h"
#include "ui/TolvixView.h"

namespace {

// Native scan codes under X11 and Wayland: the evdev code + 8.
struct Key {
    Qt::Key key;
    quint32 native;
    const char* text;
    const char* row; // the row it selects in the keyboard's dialog
};
const Key KEY_W{Qt::Key_W, 25, "w", "W"};
const Key KEY_SPACE{Qt::Key_Space, 65, " ", "Space"};
const Key KEY_7{Qt::Key_7, 16, "7", "7"};
const Key KEY_F12{Qt::Key_F12, 96, "", "F12"};
const Key KEY_PAD_1{Qt::Key_1, 87, "1", "Pad 1"};
const Key KEY_LSHIFT{Qt::Key_Shift, 50, "", "Left Shift"};

void Tap(const Key& k, QWidget* fallback)
{
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier, k.native, 0, 0, QString::fromLatin1(k.text));
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, k.key, Qt::NoModifier, k.native, 0, 0, QString::fromLatin1(k.text));
    QCoreApplication::sendEvent(to, &release);
    zumi_test::ProcessEvents();
}

std::string SelectedControl(const CButtonDlg& dlg)
{
    const QList<QTableWidgetItem*> selected =
        zumi_test::Found<QTableWidget>(dlg, QStringLiteral("controls"))->selectedItems();
    return selected.isEmpty()
               ? ""
               : selected.first()->tableWidget()->item(selected.first()->row(), 0)->text().toStdString();
}

bool SelectedRowShown(const CButtonDlg& dlg)
{
    const QTableWidget* table = zumi_test::Found<QTableWidget>(dlg, QStringLiteral("controls"));
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    return !selected.isEmpty() &&
           table->viewport()->rect().contains(table->visualItemRect(table->item(selected.first()->row(), 0)));
}

class ButtonDlgFindsControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        kbd.m_nType = DEVTYPE_KEYBOARD;
        kbd.m_strName = "Keyboard";
        kbd.m_nInstance = 1;
        pad.m_nType = DEVTYPE_PAD;
        pad.m_strName = "Logitech Dual Action";
        pad.m_nInstance = 2;
    }

    std::unique_ptr<CButtonDlg> Open(CDevInfo* rec)
    {
        auto dlg = std::make_unique<CButtonDlg>(zumi_test::ScriptedFilePrompt);
        dlg->SetDevInfo(rec);
        EXPECT_TRUE(zumi_test::ShowActive(dlg.get()));
        return dlg;
    }

    CDevInfo kbd;
    CDevInfo pad;
};

TEST_F(ButtonDlgFindsControlTest, CaptionNamesTheDeviceLine)
{
    EXPECT_EQ(Open(&kbd)->windowTitle(), QStringLiteral("Button Mapping - Keyboard:1"));
    EXPECT_EQ(Open(&pad)->windowTitle(), QStringLiteral("Button Mapping - Logitech Dual Action:2"));
    CButtonDlg none(zumi_test::ScriptedFilePrompt);
    EXPECT_EQ(none.windowTitle(), QStringLiteral("Button Mapping"));
}

// Keys that a button or the list would take for themselves (Space clicks
// OK, letters search the list) pick their rows instead, wherever the focus is
// outside the edit box.
TEST_F(ButtonDlgFindsControlTest, KeyPressSelectsAndShowsThatKeysRow)
{
    auto dlg = Open(&kbd);
    zumi_test::Found<QPushButton>(*dlg, QStringLiteral("ok"))->setFocus();
    for (const Key& k : {KEY_W, KEY_SPACE, KEY_F12, KEY_7, KEY_PAD_1, KEY_LSHIFT}) {
        Tap(k, dlg.get());
        EXPECT_EQ(SelectedControl(*dlg), k.row);
        EXPECT_TRUE(SelectedRowShown(*dlg)) << k.row;
        EXPECT_TRUE(dlg->isVisible()) << k.row << " closed the dialog";
    }
    // In the list too, where a letter would otherwise jump to the next row
    // beginning with it ("S" after "Space"...).
    zumi_test::Found<QTableWidget>(*dlg, QStringLiteral("controls"))->setFocus();
    for (const Key& k : {KEY_SPACE, KEY_W, KEY_W}) {
        Tap(k, dlg.get());
        EXPECT_EQ(SelectedControl(*dlg), k.row);
    }
    EXPECT_EQ(dlg->result(), 0);
}

TEST_F(ButtonDlgFindsControlTest, TypingInTheEditBoxStaysTyping)
{
    auto dlg = Open(&kbd);
    Tap(KEY_W, dlg.get());
    ASSERT_EQ(SelectedControl(*dlg), "W");
    const int row =
        zumi_test::Found<QTableWidget>(*dlg, QStringLiteral("controls"))->selectedItems().first()->row();
    zumi_test::ClickCell(zumi_test::Found<QTableWidget>(*dlg, QStringLiteral("controls")), row, 1);
    ASSERT_TRUE(zumi_test::Found<QLineEdit>(*dlg, QStringLiteral("message"))->hasFocus());
    Tap(KEY_7, dlg.get());
    EXPECT_EQ(zumi_test::Found<QLineEdit>(*dlg, QStringLiteral("message"))->text(), QStringLiteral("7"));
    EXPECT_EQ(SelectedControl(*dlg), "W");
}

TEST_F(ButtonDlgFindsControlTest, KeysLeaveAPadsDialogAlone)
{
    auto dlg = Open(&pad);
    Tap(KEY_W, dlg.get());
    Tap(KEY_PAD_1, dlg.get());
    EXPECT_EQ(SelectedControl(*dlg), "");
}

TEST_F(ButtonDlgFindsControlTest, TabAndEscapeStillDoTheirWork)
{
    auto dlg = Open(&kbd);
    zumi_test::Found<QPushButton>(*dlg, QStringLiteral("ok"))->setFocus();
    Tap(Key{Qt::Key_Tab, 23, "\t", "Tab"}, dlg.get());
    EXPECT_FALSE(zumi_test::Found<QPushButton>(*dlg, QStringLiteral("ok"))->hasFocus())
        << "Tab moves the focus on";
    EXPECT_EQ(SelectedControl(*dlg), "") << "Tab picks no row of its own";
    Tap(Key{Qt::Key_Escape, 9, "\x1b", "Escape"}, dlg.get());
    EXPECT_FALSE(dlg->isVisible()) << "Escape cancels";
}

// The view hands the pad presses it is told about to the open dialog of that
// pad; makes select, breaks do not, and other devices' presses are not its.
TEST_F(ButtonDlgFindsControlTest, PadPressesReachTheOpenDialogOfThatPad)
{
    CTolvixView view(zumi_test::TestServices());
    view.resize(440, 260);
    ASSERT_TRUE(zumi_test::ShowActive(&view));
    CDevInfo otherPad;
    otherPad.m_nType = DEVTYPE_PAD;
    otherPad.m_strName = "Other";
    otherPad.m_nInstance = 1;
    view.Notify(DeviceAdded{&pad});
    view.Notify(DeviceAdded{&otherPad});
    auto notify = [&](CDevInfo& rec, int code) {
        view.Notify(PadEvent{&rec, code});
        zumi_test::ProcessEvents();
    };

    const struct {
        CDevInfo* rec;
        int code;
        const char* row; // selected after it
    } steps[] = {
        {&pad, 23, "Button 20"}, {&pad, 23 + PAD_BREAK_OFFSET, "Button 20"},
        {&pad, 2, "Right"},      {&otherPad, 5, "Right"},
        {&pad, 4, "Button 1"},
    };
    std::string caption;
    std::vector<std::string> rows;
    std::vector<bool> shown;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CButtonDlg*>(QApplication::activeModalWidget());
        if (dlg == nullptr)
            return;
        caption = dlg->windowTitle().toStdString();
        for (const auto& s : steps) {
            notify(*s.rec, s.code);
            rows.push_back(SelectedControl(*dlg));
            shown.push_back(SelectedRowShown(*dlg));
        }
        dlg->reject();
    });
    QListWidget* list = zumi_test::DeviceList(view);
    const QPoint at =
        list->visualItemRect(
                list->findItems(QStringLiteral("Logitech Dual Action:2"), Qt::MatchExactly).first())
            .center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);

    EXPECT_EQ(caption, "Button Mapping - Logitech Dual Action:2");
    ASSERT_EQ(rows.size(), std::size(steps));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], steps[i].row) << "step " << i;
        EXPECT_TRUE(shown[i]) << "step " << i;
    }
}

} // namespace
