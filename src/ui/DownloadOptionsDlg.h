#pragma once

#include <QDialog>
#include <QString>

#include "link/RCXDownload.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// What the user chose before a download starts.
struct DownloadChoice {
    int slot = 1;     // program: the slot, 1..5
    bool run = false; // program: "Run after download"
};

// The question before a download, over the window:
// - a program: which slot (1..5, 1 to begin with) and "Run after download";
// - firmware: the warning that the brick has no firmware until a download
//   completes and that it takes about 4 minutes on the serial tower.
// "Download" starts, "Cancel" leaves everything as it was. The controls
// carry object names: "downloadFile" (the file's name), "downloadSlot",
// "downloadRun", "firmwareWarning", "downloadStart", "downloadCancel".
// GUI thread.
class CDownloadOptionsDlg : public QDialog {
    Q_OBJECT
public:
    CDownloadOptionsDlg(CRCXDownload::Kind kind, const QString& file, QWidget* parent = nullptr);

    // The choice as the controls show it.
    DownloadChoice Choice() const;

private:
    QSpinBox* m_spinSlot = nullptr;
    QCheckBox* m_checkRun = nullptr;
};

// Shows the dialog modally; true on Download, with the choice in `choice`.
bool AskDownload(QWidget* parent, CRCXDownload::Kind kind, const QString& file, DownloadChoice& choice);
