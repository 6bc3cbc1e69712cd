/*
 * Shows one download's progress in a modal dialog while CRCXDownload::Execute runs on a thread the
 * dialog starts. Run starts that thread and enters the event loop. The download reports through
 * m_target, whose handler OnNotify reads the current figures from the download itself; on
 * DownloadDone it joins the thread, marks the dialog ended and accepts, which returns control to
 * Run. Cancel, reject, Finish and the destructor ask the download to stop. m_bEnded is set only
 * after the thread has been joined, and it decides whether closing the dialog is allowed or only
 * cancels.
 */
#include "ui/DownloadDlg.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <variant>

#include "common/Notify.h"
#include "ui/DownloadText.h"

namespace {

// Builds the first line of the dialog. For example, a Program request for "/tmp/drive.rcx", slot 3
// and port "COM1" gives "drive.rcx to slot 3 on COM1". A firmware request leaves out the slot
// part.
QString What(const CRCXDownload::Request& request)
{
    QString what = QFileInfo(QString::fromStdString(request.path)).fileName();
    if (request.kind == CRCXDownload::Kind::Program)
        what += QObject::tr(" to slot %1").arg(request.slot);
    return what + QObject::tr(" on %1").arg(QString::fromStdString(request.port));
}

} // namespace

CDownloadDlg::CDownloadDlg(CRCXDownload& download, CRCXDownload::PortOpener open, QWidget* parent)
    : QDialog(parent), m_download(download), m_open(std::move(open)),
      m_target([this](const NotifyEvent& event) { OnNotify(event); })
{
    const bool firmware = download.GetRequest().kind == CRCXDownload::Kind::Firmware;
    setWindowTitle(firmware ? tr("Downloading Firmware") : tr("Downloading Program"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    m_labelWhat = new QLabel(What(download.GetRequest()), this);
    m_labelWhat->setObjectName(QStringLiteral("downloadWhat"));
    layout->addWidget(m_labelWhat);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("downloadProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%p%"));
    m_progress->setMinimumWidth(320);
    layout->addWidget(m_progress);

    // This text stays until the total is known, because ShowProgress writes nothing while
    // bytesTotal is 0.
    m_labelBlocks = new QLabel(tr("Reading the file..."), this);
    m_labelBlocks->setObjectName(QStringLiteral("downloadBlocks"));
    layout->addWidget(m_labelBlocks);

    m_labelTimeLeft = new QLabel(tr("Time left: measuring..."), this);
    m_labelTimeLeft->setObjectName(QStringLiteral("downloadTimeLeft"));
    layout->addWidget(m_labelTimeLeft);

    m_btnCancel = new QPushButton(tr("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("downloadCancel"));
    layout->addWidget(m_btnCancel, 0, Qt::AlignRight);
    // Every click goes through Cancel, which disables the button after the first one.
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
}

CDownloadDlg::~CDownloadDlg()
{
    // The order matters. Cancelling first lets the thread stop at its next request. Closing the
    // target stops notifications from reaching controls that are being destroyed. Joining before
    // cancelling could wait for a whole download.
    m_download.Cancel();
    // No handler may run any more: the controls are going.
    m_target.Close();
    Join();
}

RCXDownloadResult CDownloadDlg::Run()
{
    // The thread starts only once. A second call, or a call after the end, goes straight to
    // returning the result. exec blocks until OnNotify accepts or Finish calls done.
    if (!m_thread.joinable() && !m_bEnded) {
        CNotifyTarget* target = &m_target;
        m_thread = std::thread([this, target] { m_download.Execute(m_open, target); });
        exec();
    }
    // m_bEnded is still false only when nothing in the dialog ended the loop.
    if (!m_bEnded) {
        // The loop was ended from outside (a termination signal ends every
        // loop, as it ends every box): the download stops with it.
        m_download.Cancel();
        Join();
        m_bEnded = true;
        hide();
    }
    // Join skips a thread that has already been joined, so calling it again here does no harm.
    Join();
    // The result is read after the thread has been joined, so the download no longer changes it.
    return m_download.Result();
}

void CDownloadDlg::Cancel()
{
    if (m_bEnded)
        return;
    m_download.Cancel();
    // The dialog itself stays open until DownloadDone arrives; only the button shows that the
    // request was taken.
    m_btnCancel->setEnabled(false);
    m_btnCancel->setText(tr("Cancelling..."));
}

void CDownloadDlg::Finish()
{
    // Closing the target before joining drops any DownloadDone the thread still sends, so OnNotify
    // cannot accept after done(Rejected) has ended the loop.
    Cancel();
    m_target.Close();
    Join();
    m_bEnded = true;
    done(QDialog::Rejected);
}

void CDownloadDlg::reject()
{
    // Before the end, Escape and the close button only cancel. After the end, the normal reject
    // closes the dialog.
    if (m_bEnded)
        QDialog::reject();
    else
        Cancel();
}

void CDownloadDlg::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CDownloadDlg::OnNotify(const NotifyEvent& event)
{
    // The figures come from the download itself, which may be further on by now.
    if (std::holds_alternative<DownloadProgress>(event)) {
        // The clock starts at the first progress, not at Run, so opening the tower and reading the
        // file do not count against the rate.
        if (!m_bStarted) {
            m_bStarted = true;
            m_started = std::chrono::steady_clock::now();
        }
        ShowProgress();
    } else if (std::holds_alternative<DownloadDone>(event)) {
        // The download's thread ends right after this notification.
        Join();
        // Set before accept, so that Run, Cancel and reject all see the end.
        m_bEnded = true;
        ShowProgress();
        accept();
    }
}

void CDownloadDlg::ShowProgress()
{
    const RCXDownloadProgress progress = m_download.Progress();
    // While the total is unknown, the labels keep their "Reading the file..." and "measuring..."
    // texts.
    if (progress.bytesTotal == 0)
        return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started);
    m_progress->setValue(DownloadPercent(progress));
    m_labelBlocks->setText(tr("Blocks sent: %1").arg(QString::fromStdString(BlocksText(progress))));
    m_labelTimeLeft->setText(
        tr("Time left: %1").arg(QString::fromStdString(TimeLeftText(progress, elapsed))));
}
