// The main frame's start-up sequence, link switching, port changes and shutdown.
#include "ui/MainFrm.h"

#include <QSettings>

#include <cstdio>

#include "ZumiInfo.h"
#include "common/MyError.h"
#include "common/Notify.h"
#include "common/UserMessage.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/KeyboardState.h"
#include "platform/PortAdvice.h"
#include "ui/DownloadDlg.h"
#include "ui/StatusPanes.h"
#include "ui/TolvixView.h"

namespace {

const char* const SETTINGS_SECTION = "Settings";
const char* const SETTINGS_PORT = "Com";

QString PortKey()
{
    return QString::fromLatin1(SETTINGS_SECTION) + QLatin1Char('/') + QString::fromLatin1(SETTINGS_PORT);
}

// Whether the port entry is absent: it reads as "X", its default.
bool PortSettingAbsent(const QSettings& settings)
{
    return settings.value(PortKey(), QStringLiteral("X")).toString() == QLatin1String("X");
}

// The stored port name; an absent entry becomes "COM1" and is written back.
// `saved` turns false when that write-back failed.
std::string ReadPortSetting(QSettings& settings, bool& saved, QString& file)
{
    file = settings.fileName();
    if (PortSettingAbsent(settings)) {
        settings.setValue(PortKey(), QStringLiteral("COM1"));
        saved = WriteSettings(settings);
    }
    return StoredPortName(settings);
}

bool WritePortSetting(QSettings& settings, const std::string& port, QString& file)
{
    file = settings.fileName();
    settings.setValue(PortKey(), QString::fromStdString(port));
    return WriteSettings(settings);
}

// The box text for a port that would not open: the first line stays as it
// always was, a second line says why and what to do.
std::string WithAdvice(const std::string& text, const CRCXComm& link,
                       PortAdviceContext context = PortAdviceContext::Open)
{
    return WithPortAdvice(text, link.LastOpenError(), link.m_strPort, context);
}

} // namespace

std::string StoredPortName(const QSettings& settings)
{
    return PortSettingAbsent(settings) ? std::string("COM1")
                                       : settings.value(PortKey()).toString().toStdString();
}

void CMainFrame::UpdateLinkPane()
{
    if (m_pStatus && m_pLink)
        m_pStatus->ShowLink(m_pLink->m_strPort, m_pLink->State());
}

void CMainFrame::OnTowerState(bool found, int error)
{
    if (!m_pLink)
        return;
    UpdateLinkPane();
    const QString text =
        found ? TowerFoundText(m_pLink->m_strPort) : TowerLostText(m_pLink->m_strPort, error);
    m_pView->AddLogLine(text);
    m_pStatus->ShowMessage(text);
}

std::string CMainFrame::PortForStartup()
{
    if (m_portOverride)
        return *m_portOverride;
    bool saved = true;
    QString file;
    const std::string port = ReadPortSetting(*m_services.openSettings(), saved, file);
    if (!saved)
        SettingsNotSaved(file);
    return port;
}

void CMainFrame::WriteSettingsOnClose()
{
    bool saved = true;
    QString file;
    ReadPortSetting(*m_services.openSettings(), saved, file);
    if (!saved)
        std::fprintf(stderr, "zumi: unable to save the settings to %s\n", qPrintable(file));
}

void CMainFrame::SettingsNotSaved(const QString& file)
{
    // Once a run is enough: the program works on, it only forgets the port.
    if (m_bToldSettings)
        return;
    m_bToldSettings = true;
    ShowUserMessage(MessageKind::Warning,
                    "Unable to save the settings to " + file.toStdString() +
                        ". ZUMI works on, but will not remember the port next time.",
                    ZUMI_APP_NAME);
}

void CMainFrame::OnFirstShow()
{
    CNotifyTarget* pView = m_pView;
    try {
        m_pLink = std::make_unique<CRCXComm>();
        m_pLink->SetNotifyTarget(pView);
        const std::string port = PortForStartup();
        // A signal while the settings box was up: the run ends, nothing is opened.
        if (UserMessagesEnded())
            return;
        if (!port.empty()) {
            const bool open = m_services.openLink(*m_pLink, port);
            UpdateLinkPane();
            if (open)
                NotifyCommsState(true);
            else
                ShowUserMessage(MessageKind::Error,
                                WithAdvice("Unable to open communication port " + port, *m_pLink), "Error");
        }
        // The window may have been closed while a box was up, or a signal
        // came: nothing more is started.
        if (m_bShutDown || UserMessagesEnded())
            return;
        if (m_services.openKeyboard)
            m_pKeyboard = std::make_unique<CKeyboardInput>(pView, m_pLink.get(), m_services.openKeyboard);
        if (m_services.makeGamepads)
            m_pPadInput = std::make_unique<CPadInput>(pView, m_pLink.get(), m_services.makeGamepads());
    } catch (const CMyError& error) {
        // The object that threw was never stored; the ones after it are not created.
        ShowUserMessage(MessageKind::Error, error.GetText(), ZUMI_APP_NAME);
    }
    // Every device at start is listed now: a --map that found none says so.
    m_pView->ReportUnmatchedMappings();
}

void CMainFrame::NotifyCommsState(bool on)
{
    if (m_pView != nullptr)
        m_pView->Notify(CommsState{on});
}

void CMainFrame::OnCommsState(bool on)
{
    if (!m_pLink)
        return;
    if (on) {
        const bool open = m_services.openLink(*m_pLink, m_pLink->m_strPort);
        UpdateLinkPane();
        if (!open) {
            NotifyCommsState(false);
            ShowUserMessage(MessageKind::Error,
                            WithAdvice("Unable to open communications port " + m_pLink->m_strPort, *m_pLink),
                            "Error");
        }
    } else {
        ReleaseHeldControls();
        m_pLink->Close();
        ResumePolls();
        UpdateLinkPane();
    }
}

void CMainFrame::OnChangeComPort()
{
    if (!m_pLink)
        return;
    std::string port;
    if (!m_services.changePort(this, m_pLink.get(), port) || port.empty())
        return;
    // The robot stops on the old tower before the link moves; the link's
    // boxes come after the poll threads go on again.
    ReleaseHeldControls();
    m_pLink->Close();
    ResumePolls();
    const bool changed = m_pLink->ChangePort(port);
    UpdateLinkPane();
    if (changed) {
        QString file;
        if (!WritePortSetting(*m_services.openSettings(), port, file))
            SettingsNotSaved(file);
        NotifyCommsState(true);
    } else {
        // The link has shown its own box already.
        ShowUserMessage(
            MessageKind::Error,
            WithAdvice("Unable to change com port to " + port, *m_pLink, PortAdviceContext::ChangedPort),
            "Error");
        NotifyCommsState(false);
    }
}

void CMainFrame::Shutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_bFirstShow = 0;
    // 0. A download still running stops first (its thread never waits for
    //    this one) and the port it was lent goes back to the link.
    FinishDownload();
    // 1. The robot stops: the breaks of the controls still held go out while
    //    the link is open, and the poll threads stay held from here on.
    ReleaseHeldControls();
    // 2. No poll thread may wait for this thread from now on.
    if (m_pView != nullptr)
        m_pView->CloseNotifications();
    // 3. Stop and join the poll threads.
    m_pPadInput.reset();
    m_pKeyboard.reset();
    // 4, 5. The link goes last: closing it stops looking for a lost tower,
    //    deleting it joins the thread that looks.
    if (m_pLink)
        m_pLink->Close();
    m_pLink.reset();
    m_services.keys->ReleaseAll();
}

void CMainFrame::ReleaseHeldControls()
{
    // While the poll threads are being held, the notifications they may be
    // waiting on are handled here: this thread never waits for them blindly.
    const auto serve = [this] { m_pView->ServeNotifications(); };
    if (m_pPadInput)
        m_pPadInput->ReleaseHeldControls(serve);
    if (m_pKeyboard)
        m_pKeyboard->ReleaseHeldControls(serve);
}

void CMainFrame::ResumePolls()
{
    if (m_pPadInput)
        m_pPadInput->ResumePolls();
    if (m_pKeyboard)
        m_pKeyboard->ResumePolls();
}
