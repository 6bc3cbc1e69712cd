/*
 * Builds the main window in the constructor: the view as central widget, the menus, the
 * shortcut-only document actions, the status panes and the key feeder. A zero-delay timer from the
 * first show defers the start-up, guarded by m_bFirstShow and m_bShutDown. A close runs Shutdown
 * and writes the settings only once the view agrees to close. The destructor runs Shutdown again
 * for a deletion without a close.
 */
#include "ui/MainFrm.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

#include <utility>

#include "ZumiInfo.h"
#include "common/UserMessage.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/KeyboardState.h"
#include "ui/AboutDlg.h"
#include "ui/AppIcon.h"
#include "ui/HelpDlg.h"
#include "ui/KeyFeeder.h"
#include "ui/StatusPanes.h"
#include "ui/TolvixView.h"

CMainFrame::CMainFrame(CServices services, QWidget* parent)
    : QMainWindow(parent), m_services(std::move(services))
{
    // The caption stays the same for the whole run; the document's name never enters it.
    setWindowTitle(QStringLiteral(ZUMI_WINDOW_TITLE));
    setWindowIcon(ZumiAppIcon());

    m_pView = new CTolvixView(m_services, this);
    setCentralWidget(m_pView);
    // Only a state of 1 switches the link on; any other value switches it off.
    connect(m_pView, &CTolvixView::commsRequested, this, [this](int state) { OnCommsState(state == 1); });

    CreateMenus();
    CreateDocumentActions();
    // makeLockReader may be empty; the panes then get a null reader.
    m_pStatus =
        new CStatusPanes(statusBar(), m_services.makeLockReader ? m_services.makeLockReader() : nullptr);
    // A pad unplugged or plugged in again, or a mapping file that could not be
    // read, is told in the message pane.
    connect(m_pView, &CTolvixView::statusMessage, m_pStatus, &CStatusPanes::ShowMessage);
    connect(m_pView, &CTolvixView::towerState, this,
            [this](bool found, int error) { OnTowerState(found, error); });

    // The feeder keeps a reference to *m_services.keys, so that keyboard state must outlive the
    // feeder.
    m_pKeyFeeder = new CKeyFeeder(this, *m_services.keys, this);

    m_pView->OnInitialUpdate();
    resize(sizeHint());
}

CMainFrame::~CMainFrame()
{
    // Also when the window is deleted without being closed.
    Shutdown();
}

namespace {

// Sets the lookup name and the tip the status bar shows while the action is highlighted, and
// returns the action so it chains round addAction.
QAction* Named(QAction* action, const char* name, const char* tip)
{
    action->setObjectName(QString::fromLatin1(name));
    action->setStatusTip(QString::fromLatin1(tip));
    return action;
}

} // namespace

void CMainFrame::CreateMenus()
{
    QMenu* menuRC = menuBar()->addMenu(tr("&RC"));
    Named(menuRC->addAction(tr("&Change Com Port"), this, [this] { OnChangeComPort(); }), "changeCom",
          "Change the COM Port ZUMI Uses");
    Named(menuRC->addAction(tr("&Download Program..."), this, [this] { OnDownloadProgram(); }),
          "downloadProgram", "Put a program on the brick: a compiled .rcx file or an NQC source");
    Named(menuRC->addAction(tr("Download &Firmware..."), this, [this] { OnDownloadFirmware(); }),
          "downloadFirmware", "Put the firmware on the brick (about 4 minutes on the serial tower)");
    menuRC->addSeparator();
    Named(menuRC->addAction(tr("E&xit"), this, [this] { close(); }), "exit", "Quit the application; ");

    QMenu* menuMessages = menuBar()->addMenu(tr("&Messages"));
    // A blank tip: the pane shows nothing while Clear is highlighted.
    Named(menuMessages->addAction(tr("&Clear"), this, [this] { m_pView->OnClearMessages(); }), "clear", " ");

    QMenu* menuInfo = menuBar()->addMenu(tr("&Info"));
    Named(menuInfo->addAction(tr("&About"), this, [this] { OnAppAbout(); }), "about",
          "Display program information, version number and copyright");
    Named(menuInfo->addAction(tr("&Overview"), this, [this] { OnOverview(); }), "overview",
          "Get some basic help with the application");
}

void CMainFrame::CreateDocumentActions()
{
    // Keys only: no menu item leads to New, Open or Save.
    const struct {
        const char* name;
        QKeyCombination key;
        void (CMainFrame::*handler)();
    } keys[] = {
        {"new", Qt::CTRL | Qt::Key_N, &CMainFrame::OnFileNew},
        {"open", Qt::CTRL | Qt::Key_O, &CMainFrame::OnFileOpen},
        {"save", Qt::CTRL | Qt::Key_S, &CMainFrame::OnFileSave},
    };
    for (const auto& k : keys) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(k.name));
        action->setShortcut(QKeySequence(k.key));
        // The member pointer is captured by value, because the keys array is local and ends with
        // this function.
        connect(action, &QAction::triggered, this, [this, handler = k.handler] { (this->*handler)(); });
        addAction(action);
    }
}

void CMainFrame::SetPortOverride(std::optional<std::string> port)
{
    m_portOverride = std::move(port);
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show starts anything; later shows, or shows after shutdown, only reach the
    // base class.
    if (m_bFirstShow != 1 || m_bShutDown)
        return;
    // Once the window is up: its boxes then come over it.
    QTimer::singleShot(0, this, [this] {
        // Checked again when the timer fires: the window may have shut down by then, or an earlier
        // queued call may already have run the start-up.
        if (m_bFirstShow != 1 || m_bShutDown)
            return;
        // Cleared before OnFirstShow runs, so a show event during the sequence cannot start it
        // again.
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
    // Shutdown is idempotent, so the destructor's later call adds nothing.
    Shutdown();
    WriteSettingsOnClose();
    QMainWindow::closeEvent(event);
}

void CMainFrame::CloseFromSignal()
{
    if (m_bShutDown)
        return;
    // The flag stays set, so the close handler knows not to wait for the user.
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
    const QString path = m_services.promptFile(this, FilePromptKind::Open, QString(), QString());
    // An empty path means the prompt was cancelled: the document and the view stay as they are.
    if (path.isEmpty())
        return;
    m_doc.OnOpenDocument(path);
    m_pView->OnInitialUpdate();
}

void CMainFrame::OnFileSave()
{
    QString path = m_doc.SavePath();
    // A document that already has a path is saved there without a prompt.
    if (path.isEmpty())
        path = m_services.promptFile(this, FilePromptKind::Save, QString(), QString());
    if (path.isEmpty())
        return;
    switch (m_doc.OnSaveDocument(path)) {
    case CTolvixDoc::SaveResult::Saved:
        break;
    case CTolvixDoc::SaveResult::Failed:
        ShowUserMessage(MessageKind::Error, "Failed to save document.", ZUMI_APP_NAME);
        break;
    case CTolvixDoc::SaveResult::RefusedMapping:
        ShowUserMessage(MessageKind::Warning, CTolvixDoc::MAPPING_REFUSED_TEXT, ZUMI_APP_NAME);
        break;
    }
}

void CMainFrame::OnOverview()
{
    CHelpDlg dlg(this);
    dlg.exec();
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg dlg(this);
    dlg.exec();
}
