#pragma once

#include <QDialog>
#include <QModelIndex>

#include <cstdint>

#include "model/DevInfo.h"
#include "ui/FilePrompt.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Button Mapping": edits the make and break messages of one device record.
// The list's cells hold text until the list is stored (OK, or a confirmed
// "Save..."); only then are they parsed and written into the record, which
// the poll threads keep reading meanwhile.
class CButtonDlg : public QDialog {
    Q_OBJECT
public:
    // `prompt` asks for the files of Load... and Save...
    explicit CButtonDlg(FilePrompter prompt, QWidget* parent = nullptr);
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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CommitPendingEdit();
    // A key pressed in the keyboard's dialog, outside the edit box, selects
    // that key's row; true when the key is used up by that.
    bool FindKeyRow(QObject* watched, QKeyEvent* event);

    FilePrompter m_prompt;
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
