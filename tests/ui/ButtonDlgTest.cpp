// The mapping dialog driven as a user drives it: real clicks on the list,
// real typing into the edit box, the file prompts answered through the hook.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "model/DevInfo.h"
#include "support/MessageCapture.h"
#include "support/TestEnv.h"
#include "ui/ButtonDlg.h"

namespace {

using zumi_test::ClickCell;
using zumi_test::ClickWidget;
using zumi_test::ScopedFilePrompt;
using zumi_test::TypeText;

// Column indices in the dialog's table: column 0 holds the control's name, column 1 its make
// message and column 2 its break message.
constexpr int MAKE = 1;
constexpr int BREAK = 2;

// A gamepad record whose every slot holds a distinct value.
void FillPad(CDevInfo& rec)
{
    // Slot i holds i + 1, so with the break slots 24 after the make slots, pad row r shows make r
    // + 1 and break r + 25; row 3 shows 4 and 28.
    rec.m_nType = DEVTYPE_PAD;
    for (int i = 0; i < PAD_MSG_SLOTS; ++i)
        rec.m_padMsg[i] = static_cast<std::uint8_t>(i + 1);
}

void FillKeyboard(CDevInfo& rec)
{
    rec.m_nType = DEVTYPE_KEYBOARD;
    // Slot i holds i + 3, so a scan code's make cell shows code + 3; the keyboard test expects its
    // break cell to show code + 123, which puts the break message 120 slots after the make.
    for (int i = 0; i < KEY_MSG_SLOTS; ++i)
        rec.m_keyMsg[i] = static_cast<std::uint8_t>(i + 3);
}

// Reads one column top to bottom; it calls text() on each item, so every row must have an item in
// that column.
std::vector<QString> Column(const QTableWidget* list, int column)
{
    std::vector<QString> texts;
    for (int r = 0; r < list->rowCount(); ++r)
        texts.push_back(list->item(r, column)->text());
    return texts;
}

// The texts of all cells, row by row.
std::vector<QString> Cells(const QTableWidget* list)
{
    std::vector<QString> texts;
    for (int r = 0; r < list->rowCount(); ++r)
        for (int c = 0; c < list->columnCount(); ++c)
            texts.push_back(list->item(r, c)->text());
    return texts;
}

std::vector<std::uint8_t> PadTable(const CDevInfo& rec)
{
    // Copies the whole array, including the slots the list never shows, so comparing two tables
    // also checks that untouched slots stayed the same.
    return {rec.m_padMsg, rec.m_padMsg + PAD_MSG_SLOTS};
}

std::vector<std::uint8_t> KeyTable(const CDevInfo& rec)
{
    return {rec.m_keyMsg, rec.m_keyMsg + KEY_MSG_SLOTS};
}

// Each test gets a new QApplication setup, a fresh message capture and its own temporary folder
// for saved files.
class ButtonDlgTest : public ::testing::Test {
protected:
    void SetUp() override { zumi_test::TestApp(); }

    // The dialog on `rec`, shown and active so that focus moves as on a desktop.
    std::unique_ptr<CButtonDlg> Open(CDevInfo* rec)
    {
        // The dialog asks for file names through the scripted prompt, so a ScopedFilePrompt in a
        // test supplies the answers and records what kind of prompt was asked for.
        auto dlg = std::make_unique<CButtonDlg>(zumi_test::ScriptedFilePrompt);
        dlg->SetDevInfo(rec);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(zumi_test::ShowActive(dlg.get()));
        return dlg;
    }

    // Clicks a cell and types into the edit box, which then has the focus.
    static void EditCell(CButtonDlg& dlg, int row, int column, const QString& text)
    {
        ClickCell(dlg.ListControls(), row, column);
        // A failed ASSERT here only returns from this helper, not from the test, so the test goes
        // on and may report further failures.
        ASSERT_TRUE(dlg.EditMessage()->hasFocus());
        TypeText(dlg.EditMessage(), text);
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    zumi_test::MessageCapture m_boxes;
    std::string m_dir = zumi_test::MakeTempDir("buttondlg");
};

TEST_F(ButtonDlgTest, PadRowsShowControlsAndBothSlots)
{
    CDevInfo rec;
    FillPad(rec);
    auto dlg = Open(&rec);
    const QTableWidget* list = dlg->ListControls();
    // Four directions followed by twenty buttons.
    ASSERT_EQ(list->rowCount(), 24);
    const std::vector<QString> names = Column(list, 0);
    EXPECT_EQ(names[0], "Up");
    EXPECT_EQ(names[1], "Down");
    EXPECT_EQ(names[2], "Right");
    EXPECT_EQ(names[3], "Left");
    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ(names[3 + n], QString("Button %1").arg(n));
    for (int r = 0; r < 24; ++r) {
        EXPECT_EQ(list->item(r, MAKE)->text(), QString::number(r + 1)) << r;
        EXPECT_EQ(list->item(r, BREAK)->text(), QString::number(r + 25)) << r;
    }
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(ButtonDlgTest, KeyboardRowsSkipUnnamedCodesInRisingOrder)
{
    CDevInfo rec;
    FillKeyboard(rec);
    auto dlg = Open(&rec);
    const QTableWidget* list = dlg->ListControls();
    ASSERT_GT(list->rowCount(), 0);
    EXPECT_EQ(list->item(0, 0)->text(), "Escape");

    int row = 0;
    // Code 0 is never listed; codes whose name is "~" get no row, and each listed row keeps its
    // scan code in Qt::UserRole.
    for (int k = 1; k < KEY_CODES; ++k) {
        if (std::strcmp(GetKeyName(k), "~") == 0)
            continue;
        ASSERT_LT(row, list->rowCount());
        EXPECT_EQ(list->item(row, 0)->text(), QString::fromLatin1(GetKeyName(k))) << k;
        EXPECT_EQ(list->item(row, 0)->data(Qt::UserRole).toInt(), k);
        EXPECT_EQ(list->item(row, MAKE)->text(), QString::number(k + 3));
        EXPECT_EQ(list->item(row, BREAK)->text(), QString::number(k + 123));
        ++row;
    }
    EXPECT_EQ(row, list->rowCount());
    EXPECT_LT(row, 119); // the table has unnamed codes, so some were skipped
}

// The editor takes messages 0 to 255 only; what it refuses never reaches a
// cell (the cell editor's own tests type every kind of refused text).
TEST_F(ButtonDlgTest, TypedTextIsStoredAsTheMessageTheEditorTook)
{
    struct Case {
        const char* typed;
        const char* cell; // after leaving the edit box
        std::uint8_t stored;
    };
    // The clicked cell's text starts selected. "300" ends as "30" because the third digit would
    // exceed 255, "-1" as "1" because the minus is refused, and "abc" leaves the selected 27 in
    // place, the value FillPad gives slot 26.
    const Case cases[] = {
        {"300", "30", 30}, {"-1", "1", 1}, {"abc", "27", 27}, {"255", "255", 255}, {"", "0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CDevInfo rec;
        FillPad(rec);
        auto dlg = Open(&rec);
        ClickCell(dlg->ListControls(), 2, BREAK);
        ASSERT_TRUE(dlg->EditMessage()->hasFocus());
        // Typing nothing would leave the selected text in place, so Backspace deletes it first;
        // the empty box then writes 0.
        if (*c.typed == '\0')
            QTest::keyClick(dlg->EditMessage(), Qt::Key_Backspace);
        TypeText(dlg->EditMessage(), c.typed);
        ClickCell(dlg->ListControls(), 5, MAKE); // leaving the edit box writes the cell
        EXPECT_EQ(dlg->ListControls()->item(2, BREAK)->text(), QString(c.cell));
        ClickWidget(dlg->OkButton());
        EXPECT_EQ(dlg->result(), QDialog::Accepted);

        CDevInfo before;
        FillPad(before);
        // Row 2's break message lives at slot 26; every other slot must keep its FillPad value.
        before.m_padMsg[2 + 24] = c.stored;
        EXPECT_EQ(PadTable(rec), PadTable(before));
    }
}

TEST_F(ButtonDlgTest, KeyboardCellIsStoredAtItsScanCode)
{
    CDevInfo rec;
    FillKeyboard(rec);
    auto dlg = Open(&rec);
    QTableWidget* list = dlg->ListControls();
    const int last = list->rowCount() - 1;
    // The last row's scan code, used to find where its break message is stored.
    const int code = list->item(last, 0)->data(Qt::UserRole).toInt();
    EditCell(*dlg, last, BREAK, "77");
    EditCell(*dlg, 0, MAKE, "5");
    ClickWidget(dlg->OkButton());

    CDevInfo expected;
    FillKeyboard(expected);
    expected.m_keyMsg[code + KEY_BREAK_OFFSET] = 77;
    expected.m_keyMsg[1] = 5; // Escape
    EXPECT_EQ(KeyTable(rec), KeyTable(expected));
}

TEST_F(ButtonDlgTest, ClickInControlColumnEditsMakeWithTextSelected)
{
    CDevInfo rec;
    FillPad(rec);
    auto dlg = Open(&rec);
    // A click on the name column starts editing the make message, with the whole text selected so
    // typing replaces it.
    ClickCell(dlg->ListControls(), 3, 0);
    QLineEdit* edit = dlg->EditMessage();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "4"); // Left's make message, slot 3
    EXPECT_EQ(edit->selectedText(), "4");

    TypeText(edit, "9"); // replaces the selection
    // Moving to another cell writes 9 into row 3's make cell, leaves its break cell at 28, and
    // loads the new cell's 25 into the edit box.
    ClickCell(dlg->ListControls(), 0, BREAK);
    EXPECT_EQ(dlg->ListControls()->item(3, MAKE)->text(), "9");
    EXPECT_EQ(dlg->ListControls()->item(3, BREAK)->text(), "28");
    EXPECT_EQ(edit->text(), "25"); // now Up's break message
}

TEST_F(ButtonDlgTest, TypingWithoutCurrentCellChangesNothing)
{
    CDevInfo rec;
    FillPad(rec);
    auto dlg = Open(&rec);
    const std::vector<QString> before = Cells(dlg->ListControls());
    // Clicking the edit box directly gives it the focus with no current cell, so there is no cell
    // for the typed text to go to.
    ClickWidget(dlg->EditMessage());
    ASSERT_TRUE(dlg->EditMessage()->hasFocus());
    TypeText(dlg->EditMessage(), "99");
    ClickCell(dlg->ListControls(), 7, MAKE); // the edit box loses the focus
    EXPECT_EQ(Cells(dlg->ListControls()), before);
}

// OK while the edit box still has the focus keeps the text being typed; a
// click on OK moves the focus first, Enter and a shortcut-style click do not.
TEST_F(ButtonDlgTest, OkWithFocusInEditStoresPendingText)
{
    // Neither way moves the focus out of the edit box before the dialog closes, since click() on a
    // button does not take the focus, so the dialog itself must store the pending 200.
    enum class How { EnterKey, ButtonClickWithoutFocus };
    for (How how : {How::EnterKey, How::ButtonClickWithoutFocus}) {
        SCOPED_TRACE(static_cast<int>(how));
        CDevInfo rec;
        FillPad(rec);
        auto dlg = Open(&rec);
        EditCell(*dlg, 1, MAKE, "200");
        ASSERT_TRUE(dlg->EditMessage()->hasFocus());
        if (how == How::EnterKey)
            QTest::keyClick(dlg->EditMessage(), Qt::Key_Return);
        else
            dlg->OkButton()->click();
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(rec.m_padMsg[1], 200);
    }
}

TEST_F(ButtonDlgTest, CancelStoresNothing)
{
    // With pending true the typed 50 is still in the edit box when Cancel is clicked without a
    // focus change; with false it has already been written to the list. Either way the record
    // keeps its values.
    for (bool pending : {true, false}) {
        SCOPED_TRACE(pending);
        CDevInfo rec;
        FillPad(rec);
        const std::vector<std::uint8_t> before = PadTable(rec);
        auto dlg = Open(&rec);
        EditCell(*dlg, 1, MAKE, "50");
        if (!pending)
            ClickCell(dlg->ListControls(), 2, MAKE);
        if (pending)
            dlg->CancelButton()->click();
        else
            ClickWidget(dlg->CancelButton());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_EQ(PadTable(rec), before);
    }
}

TEST_F(ButtonDlgTest, StoreKeepsPadSlotsBeyondTheList)
{
    CDevInfo rec;
    FillPad(rec);
    // Slots 48 and beyond have no row in the list; they get values FillPad would not give, so a
    // store that overwrote them would show.
    for (int i = 48; i < PAD_MSG_SLOTS; ++i)
        rec.m_padMsg[i] = static_cast<std::uint8_t>(150 + i);
    auto dlg = Open(&rec);
    EditCell(*dlg, 23, BREAK, "0");
    ClickWidget(dlg->OkButton());
    EXPECT_EQ(rec.m_padMsg[23 + 24], 0);
    for (int i = 48; i < PAD_MSG_SLOTS; ++i)
        EXPECT_EQ(rec.m_padMsg[i], 150 + i) << i;
}

TEST_F(ButtonDlgTest, SaveThenCancelLeavesRecordWithListValues)
{
    CDevInfo rec;
    FillPad(rec);
    auto dlg = Open(&rec);
    EditCell(*dlg, 4, MAKE, "123");
    const std::string path = Path("saved.cfg");
    ScopedFilePrompt prompt({QString::fromStdString(path)});
    // Saving stores the list into the record as well as into the file, which is why a later Cancel
    // still leaves 123 in slot 4.
    ClickWidget(dlg->SaveButton());
    ASSERT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Save});
    ClickWidget(dlg->CancelButton());

    CDevInfo expected;
    FillPad(expected);
    expected.m_padMsg[4] = 123;
    EXPECT_EQ(PadTable(rec), PadTable(expected));

    CDevInfo fromFile;
    fromFile.m_nType = DEVTYPE_PAD;
    // LoadConfig returns 1 on success; only the 48 slots the list shows are compared with the
    // file.
    ASSERT_EQ(fromFile.LoadConfig(path), 1);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(fromFile.m_padMsg[i], expected.m_padMsg[i]) << i;
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(ButtonDlgTest, SavePromptCancelledStoresNothing)
{
    CDevInfo rec;
    FillPad(rec);
    const std::vector<std::uint8_t> before = PadTable(rec);
    auto dlg = Open(&rec);
    EditCell(*dlg, 4, MAKE, "123");
    ScopedFilePrompt prompt; // answers "": the user cancels
    ClickWidget(dlg->SaveButton());
    ClickWidget(dlg->CancelButton());
    // The prompt was asked once and answered with an empty name, so neither the file nor the
    // record is written.
    EXPECT_EQ(prompt.Kinds().size(), 1u);
    EXPECT_EQ(PadTable(rec), before);
}

TEST_F(ButtonDlgTest, SaveFailureShowsBox)
{
    CDevInfo rec;
    FillPad(rec);
    auto dlg = Open(&rec);
    // The folder does not exist, so writing the file fails and the dialog shows a box titled with
    // the application name.
    ScopedFilePrompt prompt({QString::fromStdString(Path("no-such-folder/x.cfg"))});
    ClickWidget(dlg->SaveButton());
    const std::vector<zumi_test::MessageCapture::Box> expected{{"Unable to save config file", ZUMI_APP_NAME}};
    EXPECT_EQ(m_boxes.Boxes(), expected);
}

TEST_F(ButtonDlgTest, LoadShowsFileValuesAndCancelKeepsRecord)
{
    CDevInfo source;
    source.m_nType = DEVTYPE_PAD;
    for (int i = 0; i < 48; ++i)
        source.m_padMsg[i] = static_cast<std::uint8_t>(100 + i);
    const std::string path = Path("load.cfg");
    ASSERT_EQ(source.SaveConfig(path), 1);

    CDevInfo rec;
    FillPad(rec);
    const std::vector<std::uint8_t> before = PadTable(rec);
    auto dlg = Open(&rec);
    ScopedFilePrompt prompt({QString::fromStdString(path)});
    ClickWidget(dlg->LoadButton());
    ASSERT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Open});
    // The file's break messages start at slot 24, so row r shows 100 + r and 124 + r; loading
    // changes only the list, and Cancel then leaves the record as it was.
    for (int r = 0; r < 24; ++r) {
        EXPECT_EQ(dlg->ListControls()->item(r, MAKE)->text(), QString::number(100 + r));
        EXPECT_EQ(dlg->ListControls()->item(r, BREAK)->text(), QString::number(124 + r));
    }
    ClickWidget(dlg->CancelButton());
    EXPECT_EQ(PadTable(rec), before);
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(ButtonDlgTest, LoadThenOkStoresKeyboardFile)
{
    CDevInfo source;
    FillKeyboard(source);
    source.m_keyMsg[1] = 10; // a byte the file stores as CR LF
    const std::string path = Path("keys.cfg");
    ASSERT_EQ(source.SaveConfig(path), 1);

    CDevInfo rec;
    rec.m_nType = DEVTYPE_KEYBOARD;
    auto dlg = Open(&rec);
    ScopedFilePrompt prompt({QString::fromStdString(path)});
    ClickWidget(dlg->LoadButton());
    EXPECT_EQ(dlg->ListControls()->item(0, MAKE)->text(), "10");
    ClickWidget(dlg->OkButton());
    // The record starts with only its type set; after Load and OK its whole key table equals the
    // file's.
    EXPECT_EQ(KeyTable(rec), KeyTable(source));
}

// A failed load reports why and leaves the list, with its unstored edits, alone.
TEST_F(ButtonDlgTest, FailedLoadReportsAndKeepsList)
{
    CDevInfo keyboardFile;
    FillKeyboard(keyboardFile);
    const std::string wrongKind = Path("keyboard.cfg");
    ASSERT_EQ(keyboardFile.SaveConfig(wrongKind), 1);

    struct Case {
        std::string path;
        std::string text;
    };
    // A keyboard file loaded into a gamepad dialog is refused as the wrong kind, and a missing
    // file cannot be opened; both boxes are titled "Error".
    const Case cases[] = {
        {wrongKind, "Invalid configuration file\n" + wrongKind + ": it is not a gamepad mapping file."},
        {Path("missing.cfg"), "Unable to open file\n" + Path("missing.cfg") + ": no such file."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The capture is a fixture member that lives across both iterations, so the first case's
        // box is cleared before the second runs.
        m_boxes.Clear();
        CDevInfo rec;
        FillPad(rec);
        auto dlg = Open(&rec);
        EditCell(*dlg, 6, BREAK, "61");
        // Clicking another cell writes the 61 into the list before Load is tried, so the snapshot
        // below includes this unstored edit.
        ClickCell(dlg->ListControls(), 0, MAKE);
        const std::vector<QString> before = Cells(dlg->ListControls());
        ScopedFilePrompt prompt({QString::fromStdString(c.path)});
        ClickWidget(dlg->LoadButton());
        const std::vector<zumi_test::MessageCapture::Box> expected{{c.text, "Error"}};
        EXPECT_EQ(m_boxes.Boxes(), expected);
        EXPECT_EQ(Cells(dlg->ListControls()), before);
        ClickWidget(dlg->OkButton());
        // After OK, row 6's break slot (6 + 24) holds the edit and slot 0 keeps its FillPad value
        // of 1.
        EXPECT_EQ(rec.m_padMsg[6 + 24], 61);
        EXPECT_EQ(rec.m_padMsg[0], 1);
    }
}

TEST_F(ButtonDlgTest, NoRecordShowsBoxAndAsksForNoFile)
{
    // Without a record the dialog reports the problem, lists no rows, asks for no file on Save or
    // Load, and still accepts OK.
    auto dlg = Open(nullptr);
    const std::vector<zumi_test::MessageCapture::Box> expected{
        {"Unable to get device information", ZUMI_APP_NAME}};
    EXPECT_EQ(m_boxes.Boxes(), expected);
    EXPECT_EQ(dlg->ListControls()->rowCount(), 0);
    ScopedFilePrompt prompt({QString::fromStdString(Path("never.cfg"))});
    ClickWidget(dlg->SaveButton());
    ClickWidget(dlg->LoadButton());
    EXPECT_TRUE(prompt.Kinds().empty());
    ClickWidget(dlg->OkButton());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

} // namespace
