#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/TolvixDoc.h"

class CKeyFeeder;
class CKeyboardInput;
class CNotifyTarget;
class CPadInput;
class CRCXComm;
class CStatusPanes;
class CTolvixView;
class QAction;
class QString;

// The main window. It owns, for the whole run, the link to the tower, the
// keyboard input and the gamepad manager, creates them the first time it is
// shown, keeps the port name in the user's settings, switches the link when
// the view asks, and carries out the menu commands.
//
// Shutdown happens in the close handling, while the view still exists:
// the view's notification target is closed first (so no poll thread can wait
// for this thread any more), then the gamepad manager and the keyboard input
// are deleted (each joins its poll thread), then the link is closed and
// deleted.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    CTolvixView* GetActiveView() const { return m_pView; }
    CTolvixDoc& GetDocument() { return m_doc; }

    // Use `port` for this run instead of the stored setting, without writing
    // it (the command line's --port). Call before the window is shown.
    void SetPortOverride(std::optional<std::string> port);

    // The start-up sequence: link, open the stored port, keyboard input,
    // gamepad manager. Runs once, soon after the first show.
    void OnFirstShow();
    // Tells the view the link's state (1 open, 0 not).
    void NotifyCommsState(int on);
    // The view's request to switch the link: low byte of wParam 1 on, else off.
    void OnCommsState(std::uintptr_t wParam, std::intptr_t lParam);
    // Menu commands.
    void OnChangeComPort();
    void OnOverview();
    void OnAppAbout();
    // The document commands of Ctrl+N, Ctrl+O and Ctrl+S.
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    // Stops and releases the link and the input sources. Idempotent.
    void Shutdown();
    // The next close comes from a signal: it must not wait for anyone, so
    // unsaved mappings are not asked about, only named on stderr.
    void SetClosingFromSignal(bool fromSignal) { m_bClosingFromSignal = fromSignal; }

    // 1 until the start-up sequence has run (or the window was closed first).
    int m_bFirstShow = 1;
    std::unique_ptr<CRCXComm> m_pLink;
    std::unique_ptr<CKeyboardInput> m_pKeyboard;
    std::unique_ptr<CPadInput> m_pPadInput;
    CStatusPanes* m_pStatus = nullptr;

    // Seams for tests; the defaults run the real dialogs and input sources.
    using KeyboardFactory = std::function<std::unique_ptr<CKeyboardInput>(CNotifyTarget*, CRCXComm*)>;
    using PadFactory = std::function<std::unique_ptr<CPadInput>(CNotifyTarget*, CRCXComm*)>;
    // Runs the Change Comm Port dialog; true on OK with the combo box text in `port`.
    using ChangeComRunner = std::function<bool(CRCXComm* pLink, std::string& port)>;
    using DialogRunner = std::function<void()>;
    // Opens the link on a port (the start-up open and switching on); tests
    // that must not reach a real serial port record the call instead.
    using LinkOpener = std::function<bool(CRCXComm& link, std::string port)>;
    KeyboardFactory m_makeKeyboard;
    PadFactory m_makePad;
    ChangeComRunner m_runChangeCom;
    DialogRunner m_runOverview;
    DialogRunner m_runAbout;
    LinkOpener m_openLink;

    // The menu and document actions.
    QAction* m_actChangeCom = nullptr;
    QAction* m_actExit = nullptr;
    QAction* m_actClear = nullptr;
    QAction* m_actAbout = nullptr;
    QAction* m_actOverview = nullptr;
    QAction* m_actNew = nullptr;
    QAction* m_actOpen = nullptr;
    QAction* m_actSave = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Shows the link's port and state in the status bar.
    void UpdateLinkPane();
    void CreateMenus();
    void CreateDocumentActions();
    // Sets the dialog seams to the real dialogs (MainFrmDialogs.cpp).
    void InstallDefaultDialogs();
    std::string PortForStartup();
    // Tells the user, once a run, that the settings file cannot be written.
    void SettingsNotSaved(const QString& file);

    CTolvixView* m_pView = nullptr;
    CKeyFeeder* m_pKeyFeeder = nullptr;
    CTolvixDoc m_doc;
    std::optional<std::string> m_portOverride;
    bool m_bShutDown = false;
    bool m_bToldSettings = false;
    bool m_bClosingFromSignal = false;
};
