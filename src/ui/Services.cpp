#include "ui/Services.h"

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

#include <cstdlib>
#include <utility>

#include "ZumiInfo.h"
#include "link/RCXComm.h"
#include "link/RCXPort.h"
#include "platform/KeyboardState.h"
#include "platform/SdlGamepads.h"
#include "ui/ButtonDlg.h"
#include "ui/ChangeComDlg.h"
#include "ui/LockIndicators.h"

namespace {

bool RunChangeComDlg(QWidget* parent, const PortRoots& roots, CRCXComm* pLink, std::string& port)
{
    CChangeComDlg dlg(roots, parent);
    dlg.m_pLink = pLink;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    port = dlg.m_strPort.toStdString();
    return true;
}

void RunButtonDlg(CDevInfo* pDevInfo, const CServices& services,
                  const std::function<void(const QString& path)>& fileUsed)
{
    CButtonDlg dlg(services.promptFile, nullptr, services.openSettings);
    dlg.SetDevInfo(pDevInfo);
    QObject::connect(&dlg, &CButtonDlg::mappingFileUsed, &dlg, fileUsed);
    dlg.exec();
}

} // namespace

bool WriteSettings(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

PortRoots PortRootsFromEnvironment()
{
    PortRoots roots;
    if (const char* dev = std::getenv("ZUMI_DEV_ROOT"); dev && *dev)
        roots.dev = dev;
    if (const char* sys = std::getenv("ZUMI_SYS_ROOT"); sys && *sys)
        roots.sys = sys;
    return roots;
}

CServices DefaultServices()
{
    CServices services;
    services.openLink = [](CRCXComm& link, std::string port) { return link.Open(std::move(port)); };
    services.makeGamepads = [] { return std::make_unique<CSdlGamepadSystem>(); };
    services.keys = &SystemKeyboard();
    services.openKeyboard = DefaultKeyboardSystem();
    services.promptFile = PromptForFile;
    services.openSettings = [] {
        return std::make_unique<QSettings>(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
    };
    services.makeLockReader = ILockReader::Create;
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.changePort = [roots = PortRootsFromEnvironment()](QWidget* parent, CRCXComm* pLink,
                                                               std::string& port) {
        return RunChangeComDlg(parent, roots, pLink, port);
    };
    services.buttonDialog = RunButtonDlg;
    services.askDownload = AskDownload;
    services.openDownloadPort = [](std::unique_ptr<IRCXPort> lent, const std::string& port,
                                   std::string& error) {
        return lent ? std::move(lent) : OpenTowerPort(port, error);
    };
    return services;
}
