#include "ui/Services.h"

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

#include <utility>

#include "ZumiInfo.h"
#include "link/RCXComm.h"
#include "link/RCXPort.h"
#include "platform/KeyboardState.h"
#include "platform/SdlGamepads.h"
#include "ui/ButtonDlg.h"
#include "ui/ChangeComDlg.h"

namespace {

bool RunChangeComDlg(QWidget* parent, CRCXComm* pLink, std::string& port)
{
    CChangeComDlg dlg(parent);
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
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.changePort = RunChangeComDlg;
    services.buttonDialog = RunButtonDlg;
    services.askDownload = AskDownload;
    services.openDownloadPort = [](std::unique_ptr<IRCXPort> lent, const std::string& port,
                                   std::string& error) {
        return lent ? std::move(lent) : OpenTowerPort(port, error);
    };
    return services;
}
