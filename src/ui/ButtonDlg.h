#pragma once

#include <QDialog>
#include <QModelIndex>

#include <cstdint>

#include <functional>
#include <memory>

#include "model/DevInfo.h"
#include "ui/FilePrompt.h"
#include "ui/FormAnchors.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QTableWidget;

// "Button Mapping": edits the make and break messages of one device record.
// The list's cells hold text until the list is stored (OK, or a confirmed
// "Save..."); only then are they parsed and written into the record, which
// the poll threads keep reading meanwhile.
//
// The keyboard does everything: the list has the focus at first, F2 or Enter
// takes up its selected Make or Break cell in the edit box (whose label then
// names the cell, "W: Make"), Tab and Shift+Tab move the edit on (Make, Break,
// the next row's Make) and past the last cell to the buttons, Escape leaves
// the cell as it was. The edit box takes only messages 0 to 255
// (ui/MessageValidator.h). In the keyboard's dialog a key pressed outside the
// edit box selects its own row (a modifier key once it is let go alone),
// except the keys that work the dialog: Tab, Enter, Escape and F2.
//
// The dialog can be made larger than its form; the table grows with it and
// the size is kept in the settings for the next dialog. The controls are
// named "controls" (the table), "message" and "messageLabel" (the edit box
// and its label), "load", "save", "ok", "cancel" and "frame".
class CButtonDlg : public QDialog {
    Q_OBJECT
public:
    // `prompt` asks for the files of Load... and Save...; `openSettings`,
    // when given, keeps the dialog's size.
    explicit CButtonDlg(FilePrompter prompt, QWidget* parent = nullptr,
                        std::function<std::unique_ptr<QSettings>()> openSettings = {});
    ~CButtonDlg() override;

    // Gives the record to edit and takes working copies of both its tables;
    // the caption names the device as its line in the device list does
    // ("Button Mapping - Keyboard:1"). A null pointer changes nothing. Call
    // before the dialog is shown.
    void SetDevInfo(CDevInfo* pDevInfo);
    // The record being edited, or null.
    CDevInfo* DevInfo() const { return m_pDevInfo; }

    // "Which control is this?": selects the row of control `code` of the
    // record (a pad's control index 0..23, a key's scan code) and scrolls it
    // into view. Codes without a row change nothing. GUI thread.
    void ShowControl(int code);
    // Hands a pad press the view was told about to every open dialog that
    // edits that pad: a make (code 0..23) shows its row; breaks show nothing.
    static void ShowPadPressInOpenDialogs(const CDevInfo* pDevInfo, int code);

    // Builds the list; runs when the dialog is first shown.
    void InitDialog();

    // Rebuilds the rows from the working copies.
    void FillList();
    // Parses every cell into the working copies and copies them into the record.
    void StoreList();

    // The list was clicked at `index`: make one of its row's cells current.
    void OnClickList(const QModelIndex& index);
    // The edit box lost the focus: its text goes into the current cell.
    void OnKillfocusMessage();
    void OnSave();
    void OnLoad();

    // OK: the pending edit goes into its cell, then the list is stored.
    void accept() override;

    // The controls, for the tests that drive them.
    QTableWidget* ListControls() const { return m_listControls; }
    QLineEdit* EditMessage() const { return m_editMessage; }
    QPushButton* OkButton() const { return m_btnOK; }
    QPushButton* CancelButton() const { return m_btnCancel; }
    QPushButton* SaveButton() const { return m_btnSave; }
    QPushButton* LoadButton() const { return m_btnLoad; }

signals:
    // The record now holds what the file `path` holds: after a successful
    // "Save...", and on OK after a successful "Load...".
    void mappingFileUsed(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void CommitPendingEdit();
    // A key pressed in the keyboard's dialog, outside the edit box, selects
    // that key's row; true when the key is used up by that. (ButtonDlgKeys.cpp)
    bool FindKeyRow(QObject* watched, QKeyEvent* event);
    // A modifier key let go without another key between: it selects its row.
    void FindModifierRow(QObject* watched, QKeyEvent* event);
    // The dialog's own keys in the list (F2, Enter) and in the edit box (Tab,
    // Shift+Tab, Escape); true when the key was used. (ButtonDlgKeys.cpp)
    bool EditKey(QObject* watched, QKeyEvent* event);

    // Takes up cell (row, column) of the list in the edit box, its text
    // selected, and names it in the label; the row is selected.
    void BeginEdit(int row, int column);
    // Takes up the list's current cell (its Make cell from the Control column).
    void BeginEditCurrent();
    // Leaves the cell being edited as it was, back in the list.
    void CancelEdit();
    // Writes the cell being edited, then takes up the next cell (Make, Break,
    // the next row's Make) or the one before; past either end, the focus goes
    // on to the control before or after the list's cells.
    void MoveEdit(bool forward);
    // Puts `text` into a Make or Break cell, with the name a screen reader
    // reads for it ("W: Make, 9").
    void SetMessageCell(int row, int column, const QString& text);
    // "W: Make": the control of `row` and the column's name.
    QString CellName(int row, int column) const;
    // The label and accessible name of the edit box: the cell it holds, or
    // "Message to Send" while it holds none.
    void ShowEditTarget();

    FilePrompter m_prompt;
    std::function<std::unique_ptr<QSettings>()> m_openSettings;
    CFormAnchors m_anchors;
    QLabel* m_labelMessage = nullptr;
    int m_nModifierDown = 0; // the scan code of a modifier key pressed alone, or 0
    int m_nEditCol = -1;
    int m_nEditRow = -1;
    CDevInfo* m_pDevInfo = nullptr;
    std::uint8_t m_padCopy[PAD_MSG_SLOTS] = {};
    std::uint8_t m_keyCopy[KEY_MSG_SLOTS] = {};
    QLineEdit* m_editMessage = nullptr;
    QTableWidget* m_listControls = nullptr;

    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnLoad = nullptr;
    bool m_bInitDone = false;
    QString m_loadedPath; // the last file loaded since the last save; the record gets it on OK
};
