#include "ui/MainFrm.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

#include "ZumiInfo.h"
#include "common/UserMessage.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/GamepadSystem.h"
#include "platform/KeyboardState.h"
#include "platform/SdlGamepads.h"
#include "ui/AppIcon.h"
#include "ui/FilePrompt.h"
#include "ui/KeyFeeder.h"
#include "ui/StatusPanes.h"
#include "ui/TolvixView.h"

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    // The caption stays the same for the whole run; the document's name never enters it.
    setWindowTitle(QStringLiteral(ZUMI_WINDOW_TITLE));
    setWindowIcon(ZumiAppIcon());

    m_pView = new CTolvixView(this);
    setCentralWidget(m_pView);
    connect(m_pView, &CTolvixView::commsRequested, this,
            [this](int state) { OnCommsState(static_cast<std::uintptr_t>(state), 0); });

    CreateMenus();
    CreateDocumentActions();
    m_pStatus = new CStatusPanes(statusBar(), ILockReader::Create());
    // A pad unplugged or plugged in again, or a mapping file that could not be
    // read, is told in the message pane.
    connect(m_pView, &CTolvixView::statusMessage, m_pStatus, &CStatusPanes::ShowMessage);

    m_makeKeyboard = [](CNotifyTarget* pView, CRCXComm* pLink) {
        return std::make_unique<CKeyboardInput>(pView, pLink);
    };
    m_makePad = [](CNotifyTarget* pView, CRCXComm* pLink) {
        return std::make_unique<CPadInput>(pView, pLink, std::make_unique<CSdlGamepadSystem>());
    };
    m_openLink = [](CRCXComm& link, std::string port) { return link.Open(std::move(port)); };
    InstallDefaultDialogs();

    m_pKeyFeeder = new CKeyFeeder(this, SystemKeyboard(), this);

    m_pView->OnInitialUpdate();
    resize(sizeHint());
}

CMainFrame::~CMainFrame()
{
    // Also when the window is deleted without being closed.
    Shutdown();
}

void CMainFrame::CreateMenus()
{
    QMenu* menuRC = menuBar()->addMenu(tr("&RC"));
    m_actChangeCom = menuRC->addAction(tr("Change Com Port"), this, [this] { OnChangeComPort(); });
    m_actChangeCom->setStatusTip(QStringLiteral("Change the COM Port ZUMI Uses"));
    menuRC->addSeparator();
    m_actExit = menuRC->addAction(tr("E&xit"), this, [this] { close(); });
    m_actExit->setStatusTip(QStringLiteral("Quit the application; "));

    QMenu* menuMessages = menuBar()->addMenu(tr("Messages"));
    m_actClear = menuMessages->addAction(tr("Clear"), this, [this] { m_pView->OnClearMessages(); });
    // A blank tip: the pane shows nothing while Clear is highlighted.
    m_actClear->setStatusTip(QStringLiteral(" "));

    QMenu* menuInfo = menuBar()->addMenu(tr("Info"));
    m_actAbout = menuInfo->addAction(tr("About"), this, [this] { OnAppAbout(); });
    m_actAbout->setStatusTip(QStringLiteral("Display program information, version number and copyright"));
    m_actOverview = menuInfo->addAction(tr("Overview"), this, [this] { OnOverview(); });
    m_actOverview->setStatusTip(QStringLiteral("Get some basic help with the application"));
}

void CMainFrame::CreateDocumentActions()
{
    // Keys only: no menu item leads to New, Open or Save.
    m_actNew = new QAction(this);
    m_actNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_actNew, &QAction::triggered, this, [this] { OnFileNew(); });
    m_actOpen = new QAction(this);
    m_actOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_actOpen, &QAction::triggered, this, [this] { OnFileOpen(); });
    m_actSave = new QAction(this);
    m_actSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_actSave, &QAction::triggered, this, [this] { OnFileSave(); });
    addActions({m_actNew, m_actOpen, m_actSave});
}

void CMainFrame::SetPortOverride(std::optional<std::string> port)
{
    m_portOverride = std::move(port);
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_bFirstShow != 1 || m_bShutDown)
        return;
    // Once the window is up: its boxes then come over it.
    QTimer::singleShot(0, this, [this] {
        if (m_bFirstShow != 1 || m_bShutDown)
            return;
        m_bFirstShow = 0;
        OnFirstShow();
    });
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Once shut down the device records are gone, and so is anything to save.
    if (!m_bShutDown && !m_pView->SaveMappingsBeforeClose(!m_bCloseFromSignal)) {
        event->ignore();
        return;
    }
    Shutdown();
    WriteSettingsOnClose();
    QMainWindow::closeEvent(event);
}

void CMainFrame::CloseFromSignal()
{
    m_bCloseFromSignal = true;
    close();
}

void CMainFrame::OnFileNew()
{
    m_doc.OnNewDocument();
    m_pView->OnInitialUpdate();
}

void CMainFrame::OnFileOpen()
{
    const QString path = PromptForFile(this, FilePromptKind::Open);
    if (path.isEmpty())
        return;
    m_doc.OnOpenDocument(path);
    m_pView->OnInitialUpdate();
}

void CMainFrame::OnFileSave()
{
    QString path = m_doc.SavePath();
    if (path.isEmpty())
        path = PromptForFile(this, FilePromptKind::Save);
    if (path.isEmpty())
        return;
    switch (m_doc.OnSaveDocument(path)) {
    case CTolvixDoc::SaveResult::Saved:
        break;
    case CTolvixDoc::SaveResult::Failed:
        ShowUserMessage("Failed to save document.", ZUMI_APP_NAME);
        break;
    case CTolvixDoc::SaveResult::RefusedMapping:
        ShowUserMessage(CTolvixDoc::MAPPING_REFUSED_TEXT, ZUMI_APP_NAME);
        break;
    }
}

void CMainFrame::OnOverview()
{
    if (m_runOverview)
        m_runOverview();
}

void CMainFrame::OnAppAbout()
{
    if (m_runAbout)
        m_runAbout();
}
