#pragma once

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>

#include "ui/Services.h"
#include "ui/TolvixDoc.h"

class CDownloadDlg;
class CKeyFeeder;
class CKeyboardInput;
class CPadInput;
class CRCXComm;
class CStatusPanes;
class CTolvixView;
class IRCXPort;
class QSettings;
class QString;

// The port the settings name ("Settings", "Com"), "COM1" when none is
// stored. Reads only: the window writes "COM1" back at start-up.
std::string StoredPortName(const QSettings& settings);

// The main window. It owns, for the whole run, the link to the tower, the
// keyboard input and the gamepad manager, creates them the first time it is
// shown, keeps the port name in the user's settings, switches the link when
// the view asks, and carries out the menu commands. Everything it takes from
// outside (the link's opener, the input devices, boxes, prompts, settings,
// dialogs) comes from the CServices given at construction.
//
// Threads: every member is called on the GUI thread. The poll threads of the
// input sources only reach the view, through its notification target, and
// the link.
//
// Ownership: the window owns the link, the input sources, the view (its
// central widget), the status panes and the document. The input sources get
// plain pointers to the view and the link, so both outlive them.
//
// Shutdown happens in the close handling, while the view still exists:
// the controls still held send their breaks (the poll threads are held for
// it and stay held), the view's notification target is closed (so no poll
// thread can wait for this thread any more), then the gamepad manager and
// the keyboard input are deleted (each joins its poll thread), then the link
// is closed and deleted. A close (not a deletion without one) then makes
// sure the port setting is on disk. Comms off and a change of port release
// the held controls the same way before the link closes, then let the poll
// threads go on.
//
// A termination signal never shuts down inside a box: the signal closer
// (ui/SignalCloser) ends every event loop and every box, and calls
// CloseFromSignal once the outermost loop has returned.
//
// Downloads (MainFrmDownload.cpp) run on a thread of their own behind a
// modal progress dialog. The held controls are released first, as for Comms
// off, so the robot stops before its program is replaced; then the link
// lends its open port to the download (its senders drop their frames
// meanwhile, without waiting) and gets it back when the download lets go of
// it. With the link off the download opens the tower itself. A shutdown
// meanwhile cancels the download, waits for its thread and gives the port
// back before anything else; a termination signal ends the progress dialog
// as it ends any box, and the download with it.
//
// The actions carry object names: "changeCom", "downloadProgram",
// "downloadFirmware", "exit", "clear", "about", "overview" (the menus) and
// "new", "open", "save" (Ctrl+N, Ctrl+O, Ctrl+S).
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CServices services, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CTolvixView* GetActiveView() const { return m_pView; }
    CTolvixDoc& GetDocument() { return m_doc; }

    // Use `port` for this run instead of the stored setting, without writing
    // it (the command line's --port). Call before the window is shown.
    void SetPortOverride(std::optional<std::string> port);

    // True until the start-up sequence has run (or the window was closed first).
    bool StartupPending() const { return m_bFirstShow != 0; }
    // What the start-up made, for a look from outside; null before it, after
    // shutdown, or where it failed.
    const CRCXComm* Link() const { return m_pLink.get(); }
    const CKeyboardInput* KeyboardInput() const { return m_pKeyboard.get(); }
    const CPadInput* PadInput() const { return m_pPadInput.get(); }

    // Sends the breaks of the controls still held, then stops and releases
    // the link and the input sources. Idempotent.
    void Shutdown();
    // Closes the window through its normal close for a termination signal
    // (SIGINT, SIGTERM, SIGHUP): the same shutdown and settings write as any
    // close, but nothing may wait for the user: unsaved mappings are only
    // named on stderr, and whoever adds a question to the close skips it too.
    // Call it from the outermost level, never from inside a box's or a
    // dialog's event loop. Does nothing once the window has shut down.
    void CloseFromSignal();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The start-up sequence: link, open the stored port, keyboard input,
    // gamepad manager. Runs once, soon after the first show.
    void OnFirstShow();
    // Tells the view whether the link is open.
    void NotifyCommsState(bool on);
    // The view's request to switch the link on or off.
    void OnCommsState(bool on);
    // Menu commands.
    void OnChangeComPort();
    void OnDownloadProgram();
    void OnDownloadFirmware();
    // Asks for the file and the choices, then runs the download of `kind`.
    void StartDownload(CRCXDownload::Kind kind);
    // Runs one download behind its progress dialog, over the link's port
    // when it is open, then logs it and tells the user how it went.
    void RunDownload(CRCXDownload::Request request);
    // Stops a download still running, waits for its thread, and gives a
    // port lent to it and not taken back to the link. For the shutdown.
    void FinishDownload();
    void OnOverview();
    void OnAppAbout();
    // The document commands of Ctrl+N, Ctrl+O and Ctrl+S.
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    // Shows the link's port and state in the status bar.
    void UpdateLinkPane();
    // The link lost its tower or found it again: the pane, one log line and
    // the message pane say so.
    void OnTowerState(bool found, int error);
    // Before the link closes or moves: both input sources send the breaks of
    // their held controls and keep their poll threads held until
    // ResumePolls (or their deletion).
    void ReleaseHeldControls();
    void ResumePolls();
    void CreateMenus();
    void CreateDocumentActions();
    std::string PortForStartup();
    // Tells the user, once a run, that the settings file cannot be written.
    void SettingsNotSaved(const QString& file);
    // At close: the stored port setting, written back as at start-up when it
    // is missing ("COM1"); a port the user chose stays as it is. A failure is
    // only reported on stderr, as the window is going away.
    void WriteSettingsOnClose();

    CServices m_services;
    std::unique_ptr<CRCXComm> m_pLink;
    std::unique_ptr<CKeyboardInput> m_pKeyboard;
    std::unique_ptr<CPadInput> m_pPadInput;
    CStatusPanes* m_pStatus = nullptr;
    CTolvixView* m_pView = nullptr;
    CKeyFeeder* m_pKeyFeeder = nullptr;
    CDownloadDlg* m_pDownloadDlg = nullptr; // while a download runs
    // The link's port, lent for the download that runs, until the
    // download's thread takes it (it is touched by that thread only between
    // the thread's start and its join).
    std::unique_ptr<IRCXPort> m_pLentPort;
    CTolvixDoc m_doc;
    std::optional<std::string> m_portOverride;
    int m_bFirstShow = 1; // 1 until the start-up sequence has run
    bool m_bShutDown = false;
    bool m_bToldSettings = false;
    bool m_bCloseFromSignal = false;
};
