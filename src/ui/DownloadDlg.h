#pragma once

#include <QDialog>

#include <chrono>
#include <thread>

#include "link/RCXDownload.h"
#include "ui/QtNotifyTarget.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of one download while it runs on a thread of its own: what
// goes where, the percentage, the blocks sent, the time left at the rate
// measured so far, and Cancel. It closes by itself when the download has
// ended. Cancel, Escape and closing it ask the download to stop; the dialog
// stays until the download has stopped (at its next request or try).
//
// The controls carry object names: "downloadWhat", "downloadProgress",
// "downloadBlocks", "downloadTimeLeft", "downloadCancel".
//
// Threads: the dialog lives on the GUI thread. The download's thread only
// calls the dialog's notification target, which hands DownloadProgress
// and DownloadDone over without waiting; so the GUI thread may wait for
// the download's thread, and does, when the download has ended and in the
// destructor (which cancels a download still running first).
class CDownloadDlg : public QDialog {
    Q_OBJECT
public:
    // `download` must outlive the dialog; `open` opens the tower on the
    // download's thread.
    CDownloadDlg(CRCXDownload& download, CRCXDownload::PortOpener open, QWidget* parent = nullptr);
    ~CDownloadDlg() override;

    // Starts the download and shows the dialog modally until the download
    // has ended; returns its result. When its event loop is ended from
    // outside first (a termination signal ends every loop), it cancels the
    // download, waits for its thread and hides.
    RCXDownloadResult Run();
    // Asks the download to stop.
    void Cancel();
    // Cancels, waits for the download's thread and closes: for a window that
    // is going away while the dialog is up.
    void Finish();

    void reject() override; // Escape and the close button: Cancel

private:
    void OnNotify(const NotifyEvent& event);
    void ShowProgress();
    void Join();

    CRCXDownload& m_download;
    CRCXDownload::PortOpener m_open;
    std::thread m_thread;
    std::chrono::steady_clock::time_point m_started;
    bool m_bStarted = false; // the first progress has come: the file is read
    bool m_bEnded = false;

    QLabel* m_labelWhat = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_labelBlocks = nullptr;
    QLabel* m_labelTimeLeft = nullptr;
    QPushButton* m_btnCancel = nullptr;
    CQtNotifyTarget m_target; // last: goes first, before the controls
};
