// The main frame's downloads: a program or firmware to the brick.
#include "ui/MainFrm.h"

#include <QFileInfo>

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
    // The download needs the port to itself: the link lets go of it, and its
    // senders drop their frames meanwhile (the brick is not running the
    // program then). It takes the port back afterwards if it had it.
    const bool linkWasOpen = m_pLink->IsOpen();
    m_pLink->Close();
    UpdateLinkPane();

    CRCXDownload download(request);
    const auto openPort = m_services.openDownloadPort;
    const std::string port = request.port;
    {
        CDownloadDlg dlg(
            download, [openPort, port](std::string& error) { return openPort(port, error); }, this);
        m_pDownloadDlg = &dlg;
        dlg.Run();
        m_pDownloadDlg = nullptr;
    }
    // The window went away meanwhile: the link and the view are gone.
    if (m_bShutDown)
        return;

    m_pView->AddLogLine(QString::fromStdString(download.Summary()));
    if (linkWasOpen)
        OnCommsState(1, 0);
    else
        UpdateLinkPane();
    if (download.Result() != RCXDownloadResult::Done) {
        ShowUserMessage(MessageKind::Error, download.ErrorText(), "Error");
        return;
    }
    const QString name = QFileInfo(QString::fromStdString(request.path)).fileName();
    m_pStatus->ShowMessage(request.kind == CRCXDownload::Kind::Program
                               ? tr("%1 is in program slot %2").arg(name).arg(request.slot)
                               : tr("The firmware %1 is on the brick").arg(name));
}
