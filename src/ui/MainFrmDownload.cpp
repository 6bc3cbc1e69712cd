// The main frame's downloads: a program or firmware to the brick.
#include "ui/MainFrm.h"

#include <QFileInfo>

#include <utility>

#include "common/UserMessage.h"
#include "link/RCXComm.h"
#include "ui/DownloadDlg.h"
#include "ui/StatusPanes.h"
#include "ui/TolvixView.h"

void CMainFrame::OnDownloadProgram()
{
    StartDownload(CRCXDownload::Kind::Program);
}

void CMainFrame::OnDownloadFirmware()
{
    StartDownload(CRCXDownload::Kind::Firmware);
}

void CMainFrame::StartDownload(CRCXDownload::Kind kind)
{
    if (!m_pLink || m_pDownloadDlg != nullptr || m_bShutDown)
        return;
    const bool program = kind == CRCXDownload::Kind::Program;
    const QString path = m_services.promptFile(
        this, program ? FilePromptKind::OpenProgram : FilePromptKind::OpenFirmware, QString(), QString());
    if (path.isEmpty())
        return;
    DownloadChoice choice;
    if (!m_services.askDownload(this, kind, path, choice))
        return;
    // A signal while the prompt or the question was up: the run ends.
    if (UserMessagesEnded() || m_bShutDown)
        return;
    CRCXDownload::Request request;
    request.kind = kind;
    request.path = path.toStdString();
    request.slot = choice.slot;
    request.run = choice.run;
    RunDownload(std::move(request));
}

void CMainFrame::RunDownload(CRCXDownload::Request request)
{
    request.port = m_pLink->m_strPort;
    // The robot stops before its program is replaced: the held controls
    // send their breaks as for Comms off. Then the download gets the link's
    // port while the poll threads are held; from then on they drop their
    // frames without waiting, until the port comes back.
    ReleaseHeldControls();
    m_pLentPort = m_pLink->LendPort();
    ResumePolls();
    UpdateLinkPane();

    CRCXDownload download(request);
    const auto openPort = m_services.openDownloadPort;
    const std::string port = request.port;
    {
        // The download's thread takes the lent port (or opens the tower);
        // this thread touches m_pLentPort again only after joining it.
        CDownloadDlg dlg(
            download,
            [this, openPort, port](std::string& error) {
                return openPort(std::move(m_pLentPort), port, error);
            },
            this);
        m_pDownloadDlg = &dlg;
        dlg.Run();
        m_pDownloadDlg = nullptr;
    }
    // A download that ended before it took the port gives it back here.
    m_pLentPort.reset();
    // The window went away meanwhile: the link and the view are gone.
    if (m_bShutDown)
        return;

    UpdateLinkPane();
    m_pView->AddLogLine(QString::fromStdString(download.Summary()));
    if (download.Result() != RCXDownloadResult::Done) {
        ShowUserMessage(MessageKind::Error, download.ErrorText(), "Error");
        return;
    }
    const QString name = QFileInfo(QString::fromStdString(request.path)).fileName();
    m_pStatus->ShowMessage(request.kind == CRCXDownload::Kind::Program
                               ? tr("%1 is in program slot %2").arg(name).arg(request.slot)
                               : tr("The firmware %1 is on the brick").arg(name));
}

void CMainFrame::FinishDownload()
{
    if (m_pDownloadDlg != nullptr)
        m_pDownloadDlg->Finish();
    m_pLentPort.reset();
}
