// The real dialogs behind the main frame's menu commands. Each is owned by
// the main window, so it opens over it.
#include "ui/MainFrm.h"

#include "ui/AboutDlg.h"
#include "ui/ChangeComDlg.h"
#include "ui/HelpDlg.h"

void CMainFrame::InstallDefaultDialogs()
{
    m_runChangeCom = [this](CRCXComm* pLink, std::string& port) {
        CChangeComDlg dlg(this);
        dlg.m_pLink = pLink;
        if (dlg.exec() != QDialog::Accepted)
            return false;
        port = dlg.m_strPort.toStdString();
        return true;
    };
    m_runOverview = [this] {
        CHelpDlg dlg(this);
        dlg.exec();
    };
    m_runAbout = [this] {
        CAboutDlg dlg(this);
        dlg.exec();
    };
}
