// The main frame's start-up sequence, link switching, port changes and shutdown.
#include "ui/MainFrm.h"

#include <QSettings>

#include <cstdio>

#include "ZumiInfo.h"
#include "common/MyError.h"
#include "common/Notify.h"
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

// Writes what `settings` holds to its file; false when the file cannot be
// written (a read-only home, a file where the folder should be, a full disk).
bool Saved(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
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
        saved = Saved(settings);
    }
    return StoredPortName(settings);
}

bool WritePortSetting(QSettings& settings, const std::string& port, QString& file)
{
    file = settings.fileName();
    settings.setValue(PortKey(), QString::fromStdString(port));
    return Saved(settings);
}

// The box text for a port that would not open: the first line stays as it
// always was, a second line says why and what to do.
std::string WithAdvice(const std::string& text, const CRCXComm& link)
{
    const std::string advice = PortOpenAdvice(link.LastOpenError(), link.m_strPort);
    return advice.empty() ? text : text + "\n" + advice;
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
        m_pStatus->ShowLink(m_pLink->m_strPort, m_pLink->IsOpen());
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
    m_services.showMessage("Unable to save the settings to " + file.toStdString() +
                               ". ZUMI works on, but will not remember the port next time.",
                           ZUMI_APP_NAME);
}

void CMainFrame::OnFirstShow()
{
    CNotifyTarget* pView = m_pView;
    try {
        m_pLink = std::make_unique<CRCXComm>();
        const std::string port = PortForStartup();
        if (!port.empty()) {
            const bool open = m_services.openLink(*m_pLink, port);
            UpdateLinkPane();
            if (open)
                NotifyCommsState(1);
            else
                m_services.showMessage(WithAdvice("Unable to open communication port " + port, *m_pLink),
                                       "Error");
        }
        // The window may have been closed while the box was up.
        if (m_bShutDown)
            return;
        if (m_services.openKeyboard)
            m_pKeyboard = std::make_unique<CKeyboardInput>(pView, m_pLink.get(), m_services.openKeyboard);
        if (m_services.makeGamepads)
            m_pPadInput = std::make_unique<CPadInput>(pView, m_pLink.get(), m_services.makeGamepads());
    } catch (const CMyError& error) {
        // The object that threw was never stored; the ones after it are not created.
        m_services.showMessage(error.GetText(), ZUMI_APP_NAME);
    }
    // Every device at start is listed now: a --map that found none says so.
    m_pView->ReportUnmatchedMappings();
}

void CMainFrame::NotifyCommsState(int on)
{
    if (m_pView != nullptr)
        m_pView->Notify(WM_COMMS_STATE, static_cast<std::uintptr_t>(on & 0xFF), 0);
}

void CMainFrame::OnCommsState(std::uintptr_t wParam, std::intptr_t /*lParam*/)
{
    if (!m_pLink)
        return;
    if ((wParam & 0xFF) == 1) {
        const bool open = m_services.openLink(*m_pLink, m_pLink->m_strPort);
        UpdateLinkPane();
        if (!open) {
            NotifyCommsState(0);
            m_services.showMessage(
                WithAdvice("Unable to open communications port " + m_pLink->m_strPort, *m_pLink), "Error");
        }
    } else {
        m_pLink->Close();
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
    const bool changed = m_pLink->ChangePort(port);
    UpdateLinkPane();
    if (changed) {
        QString file;
        if (!WritePortSetting(*m_services.openSettings(), port, file))
            SettingsNotSaved(file);
        NotifyCommsState(1);
    } else {
        // The link has shown its own box already.
        m_services.showMessage(WithAdvice("Unable to change com port to " + port, *m_pLink), "Error");
        NotifyCommsState(0);
    }
}

void CMainFrame::Shutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_bFirstShow = 0;
    // 0. A download still running stops first; its thread never waits for this one.
    if (m_pDownloadDlg != nullptr)
        m_pDownloadDlg->Finish();
    // 1. No poll thread may wait for this thread from now on.
    if (m_pView != nullptr)
        m_pView->CloseNotifications();
    // 2. Stop and join the poll threads.
    m_pPadInput.reset();
    m_pKeyboard.reset();
    // 3, 4. The link goes last.
    if (m_pLink)
        m_pLink->Close();
    m_pLink.reset();
    m_services.keys->ReleaseAll();
}
