// The Button Mapping dialog worked from the keyboard alone: every key goes
// through the real widgets as the keyboard delivers it (with its native scan
// code, to the widget with the focus), and the controls are found by their
// object names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "model/DevInfo.h"
#include "support/MessageCapture.h"
#include "ui/ButtonDlg.h"

namespace {

using zumi_test::FocusName;
using zumi_test::Found;
using zumi_test::PressKey;
using zumi_test::PressMnemonic;
using zumi_test::TypeKeys;

constexpr int MAKE = 1;
constexpr int BREAK = 2;
constexpr int SCAN_W = 17;
constexpr int SCAN_E = 18;

QTableWidget* Table(const QWidget& dlg)
{
    return Found<QTableWidget>(dlg, QStringLiteral("controls"));
}
QLineEdit* Edit(const QWidget& dlg)
{
    return Found<QLineEdit>(dlg, QStringLiteral("message"));
}
QLabel* EditLabel(const QWidget& dlg)
{
    return Found<QLabel>(dlg, QStringLiteral("messageLabel"));
}
QPushButton* Button(const QWidget& dlg, const char* name)
{
    return Found<QPushButton>(dlg, QString::fromLatin1(name));
}

// The name in the Control column of the selected row, or "".
QString SelectedRow(const QWidget& dlg)
{
    const QList<QTableWidgetItem*> selected = Table(dlg)->selectedItems();
    return selected.isEmpty() ? QString() : Table(dlg)->item(selected.first()->row(), 0)->text();
}

// The text of the cell in `column` of the row named `control`.
QString Cell(const QWidget& dlg, const QString& control, int column)
{
    QTableWidget* table = Table(dlg);
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == control)
            return table->item(r, column)->text();
    return QStringLiteral("<no row %1>").arg(control);
}

// The keyboard's record: W sends 1 and 5, E sends 8.
void FillKeyboard(CDevInfo& kbd)
{
    zumi_test::MakeKeyboardRecord(kbd);
    kbd.m_keyMsg[SCAN_W] = 1;
    kbd.m_keyMsg[SCAN_W + KEY_BREAK_OFFSET] = 5;
    kbd.m_keyMsg[SCAN_E] = 8;
}

class ButtonDlgKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        FillKeyboard(kbd);
        zumi_test::MakePadRecord(pad, "Gamepad", 1);
        for (int i = 0; i < PAD_MSG_SLOTS; ++i)
            pad.m_padMsg[i] = static_cast<std::uint8_t>(i + 1);
    }

    std::unique_ptr<CButtonDlg> Open(CDevInfo* rec)
    {
        auto dlg = std::make_unique<CButtonDlg>(zumi_test::ScriptedFilePrompt);
        dlg->SetDevInfo(rec);
        EXPECT_TRUE(zumi_test::ShowActive(dlg.get()));
        return dlg;
    }

    zumi_test::MessageCapture boxes;
    CDevInfo kbd;
    CDevInfo pad;
};

// The list has the focus from the start, so keys pick rows and F2 edits.
TEST_F(ButtonDlgKeysTest, OpensWithTheFocusOnTheList)
{
    auto dlg = Open(&kbd);
    EXPECT_EQ(FocusName(), QStringLiteral("controls"));
}

// F2 or Enter takes up the selected cell: the edit box holds its text,
// selected, and says which cell it is; Tab moves on Make, Break, the next
// row's Make, and Shift+Tab back; OK stores what was typed.
TEST_F(ButtonDlgKeysTest, F2OrEnterEditsTheSelectedCellAndTabMovesOn)
{
    for (Qt::Key editKey : {Qt::Key_F2, Qt::Key_Return}) {
        SCOPED_TRACE(editKey == Qt::Key_F2 ? "F2" : "Enter");
        CDevInfo rec;
        FillKeyboard(rec);
        auto dlg = Open(&rec);
        PressKey(Qt::Key_W); // pressing a key selects its row
        ASSERT_EQ(SelectedRow(*dlg), QStringLiteral("W"));
        PressKey(editKey);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(SelectedRow(*dlg), QStringLiteral("W")) << "the edit key does not pick a row of its own";
        ASSERT_EQ(FocusName(), QStringLiteral("message"));
        EXPECT_EQ(EditLabel(*dlg)->text(), QStringLiteral("W: Make"));
        EXPECT_EQ(Edit(*dlg)->accessibleName(), QStringLiteral("W: Make"));
        EXPECT_EQ(Edit(*dlg)->text(), QStringLiteral("1"));
        EXPECT_EQ(Edit(*dlg)->selectedText(), QStringLiteral("1"));

        TypeKeys(QStringLiteral("9"));
        PressKey(Qt::Key_Tab);
        EXPECT_EQ(Cell(*dlg, QStringLiteral("W"), MAKE), QStringLiteral("9"));
        EXPECT_EQ(EditLabel(*dlg)->text(), QStringLiteral("W: Break"));
        EXPECT_EQ(Edit(*dlg)->selectedText(), QStringLiteral("5"));
        PressKey(Qt::Key_Tab);
        EXPECT_EQ(EditLabel(*dlg)->text(), QStringLiteral("E: Make"));
        EXPECT_EQ(SelectedRow(*dlg), QStringLiteral("E"));
        EXPECT_EQ(Edit(*dlg)->text(), QStringLiteral("8"));
        PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(EditLabel(*dlg)->text(), QStringLiteral("W: Break"));
        TypeKeys(QStringLiteral("12"));
        EXPECT_EQ(FocusName(), QStringLiteral("message"));

        PressMnemonic(Qt::Key_O); // OK
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(rec.m_keyMsg[SCAN_W], 9);
        EXPECT_EQ(rec.m_keyMsg[SCAN_W + KEY_BREAK_OFFSET], 12);
        EXPECT_EQ(rec.m_keyMsg[SCAN_E], 8);
    }
}

// Escape leaves the cell as it was and goes back to the list; the dialog
// stays. A second Escape is Cancel.
TEST_F(ButtonDlgKeysTest, EscapeLeavesTheCellAndAnotherEscapeCancels)
{
    auto dlg = Open(&kbd);
    PressKey(Qt::Key_W);
    PressKey(Qt::Key_F2);
    ASSERT_EQ(FocusName(), QStringLiteral("message"));
    TypeKeys(QStringLiteral("77"));
    PressKey(Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(FocusName(), QStringLiteral("controls"));
    EXPECT_EQ(Cell(*dlg, QStringLiteral("W"), MAKE), QStringLiteral("1"));
    EXPECT_EQ(EditLabel(*dlg)->text().remove(QLatin1Char('&')), QStringLiteral("Message to Send"));
    EXPECT_EQ(SelectedRow(*dlg), QStringLiteral("W"));
    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(kbd.m_keyMsg[SCAN_W], 1);
}

// In a gamepad's dialog the arrow keys move through the list; Tab from the
// last row's Break leaves the list's cells for the buttons below.
TEST_F(ButtonDlgKeysTest, TabAfterTheLastCellGoesOnToTheButtons)
{
    auto dlg = Open(&pad);
    PressKey(Qt::Key_Down);
    EXPECT_EQ(SelectedRow(*dlg), QStringLiteral("Down"));
    PressKey(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(SelectedRow(*dlg), QStringLiteral("Button 20"));
    PressKey(Qt::Key_Home);  // the row's first cell: Control
    PressKey(Qt::Key_Right); // the Make cell
    PressKey(Qt::Key_Right); // the Break cell
    PressKey(Qt::Key_F2);
    EXPECT_EQ(EditLabel(*dlg)->text(), QStringLiteral("Button 20: Break"));
    TypeKeys(QStringLiteral("200"));
    PressKey(Qt::Key_Tab);
    EXPECT_EQ(FocusName(), QStringLiteral("load"));
    EXPECT_EQ(Cell(*dlg, QStringLiteral("Button 20"), BREAK), QStringLiteral("200"));
    EXPECT_EQ(EditLabel(*dlg)->text().remove(QLatin1Char('&')), QStringLiteral("Message to Send"));
}

// Tab visits every control in reading order, with no stop that shows
// nothing; Shift+Tab goes back.
TEST_F(ButtonDlgKeysTest, TabVisitsEveryControlInOrder)
{
    auto dlg = Open(&pad);
    const std::vector<QString> order{"controls", "load", "save", "ok", "cancel", "controls"};
    const int steps = static_cast<int>(order.size()) - 1;
    EXPECT_EQ(zumi_test::FocusWalk(steps), order);
    EXPECT_EQ(zumi_test::FocusWalk(steps, true), std::vector<QString>(order.rbegin(), order.rend()));
    EXPECT_TRUE(dlg->isVisible());
}

// Each button has a mnemonic of its own; Alt+M takes up the selected cell.
TEST_F(ButtonDlgKeysTest, MnemonicsReachEveryButtonAndTheEditBox)
{
    std::vector<QChar> letters;
    {
        auto dlg = Open(&kbd);
        for (const char* name : {"ok", "cancel", "save", "load"}) {
            const QString text = Button(*dlg, name)->text();
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            ASSERT_GE(amp, 0) << name << ": " << text.toStdString();
            letters.push_back(text.at(amp + 1).toLower());
        }
        const QString label = EditLabel(*dlg)->text();
        ASSERT_TRUE(label.contains(QLatin1Char('&'))) << label.toStdString();
        letters.push_back(label.at(label.indexOf(QLatin1Char('&')) + 1).toLower());
        std::sort(letters.begin(), letters.end());
        EXPECT_EQ(std::adjacent_find(letters.begin(), letters.end()), letters.end())
            << "a letter is used twice";

        zumi_test::ScopedFilePrompt prompts;
        fprintf(stderr, "DBG active=%s focus=%s\n",
                QApplication::activeWindow()
                    ? qPrintable(QApplication::activeWindow()->objectName() +
                                 QApplication::activeWindow()->metaObject()->className())
                    : "none",
                qPrintable(FocusName()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
        fprintf(stderr, "DBG after qtest kinds=%zu\n", prompts.Kinds().size());
        PressMnemonic(Qt::Key_L);
        PressMnemonic(Qt::Key_S);
        EXPECT_EQ(prompts.Kinds(), (std::vector<FilePromptKind>{FilePromptKind::Open, FilePromptKind::Save}));

        PressKey(Qt::Key_W);
        PressMnemonic(Qt::Key_M);
        EXPECT_EQ(FocusName(), QStringLiteral("message"));
        EXPECT_EQ(EditLabel(*dlg)->text(), QStringLiteral("W: Make"))
            << "the Alt key picks no row of its own";
        PressMnemonic(Qt::Key_C);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
    }
}

// Pressing a key still selects its row, wherever the focus is outside the
// edit box, also for a modifier key pressed alone.
TEST_F(ButtonDlgKeysTest, PressingAKeyStillSelectsItsRow)
{
    auto dlg = Open(&kbd);
    const struct {
        Qt::Key key;
        const char* row;
    } keys[] = {{Qt::Key_W, "W"}, {Qt::Key_Space, "Space"}, {Qt::Key_Shift, "Left Shift"}, {Qt::Key_7, "7"}};
    for (const char* focus : {"controls", "load", "cancel"}) {
        Found<QWidget>(*dlg, QString::fromLatin1(focus))->setFocus(Qt::TabFocusReason);
        for (const auto& k : keys) {
            PressKey(k.key);
            EXPECT_EQ(SelectedRow(*dlg), QString::fromLatin1(k.row)) << focus;
            EXPECT_TRUE(dlg->isVisible()) << focus << " " << k.row;
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());

    // The cursor keys have no rows of their own: they move through the list.
    Table(*dlg)->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_W);
    PressKey(Qt::Key_Down);
    EXPECT_EQ(SelectedRow(*dlg), QStringLiteral("E"));
    PressKey(Qt::Key_Up);
    PressKey(Qt::Key_Up);
    EXPECT_EQ(SelectedRow(*dlg), QStringLiteral("Q"));
}

// The cell editor takes only whole numbers from 0 to 255: anything else
// cannot be typed, an empty cell is 0, and its tooltip says so.
TEST_F(ButtonDlgKeysTest, TheCellEditorTakesOnly0To255)
{
    struct Case {
        const char* typed;
        const char* shown; // the edit box's text after typing
        std::uint8_t stored;
    };
    const Case cases[] = {
        {"300", "30", 30}, {"256", "25", 25}, {"255", "255", 255},  {"abc", "1", 1}, {"-1", "1", 1},
        {" 17", "17", 17}, {"+5", "5", 5},    {"1000", "100", 100}, {"0", "0", 0},   {"007", "007", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CDevInfo rec;
        FillKeyboard(rec);
        auto dlg = Open(&rec);
        PressKey(Qt::Key_W);
        PressKey(Qt::Key_F2);
        ASSERT_EQ(FocusName(), QStringLiteral("message"));
        EXPECT_EQ(Edit(*dlg)->toolTip(), QStringLiteral("0 to 255; 0 sends nothing"));
        TypeKeys(QString::fromLatin1(c.typed));
        EXPECT_EQ(Edit(*dlg)->text(), QString::fromLatin1(c.shown));
        PressKey(Qt::Key_Tab);
        EXPECT_EQ(Cell(*dlg, QStringLiteral("W"), MAKE), QString::number(c.stored));
        PressMnemonic(Qt::Key_O);
        EXPECT_EQ(rec.m_keyMsg[SCAN_W], c.stored);
    }

    // Emptied, the cell means 0.
    CDevInfo rec;
    FillKeyboard(rec);
    auto dlg = Open(&rec);
    PressKey(Qt::Key_W);
    PressKey(Qt::Key_F2);
    PressKey(Qt::Key_Backspace);
    EXPECT_EQ(Edit(*dlg)->text(), QString());
    PressKey(Qt::Key_Escape, Qt::NoModifier); // leaves the cell as it was
    EXPECT_EQ(Cell(*dlg, QStringLiteral("W"), MAKE), QStringLiteral("1"));
    PressKey(Qt::Key_F2);
    PressKey(Qt::Key_Backspace);
    PressKey(Qt::Key_Return); // OK, with the empty cell
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(rec.m_keyMsg[SCAN_W], 0);
}

} // namespace
