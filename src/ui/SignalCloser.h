#pragma once

#include <QObject>

class CMainFrame;
class QSocketNotifier;

// Ends the run on SIGINT, SIGTERM or SIGHUP: watches the pipe that the
// signal handlers write to (platform/TerminationSignals) from the event loop
// and, on the user-interface thread, closes the main window through its
// normal close (CMainFrame::CloseFromSignal) and leaves every event loop
// with status 0, so an open dialog or message box does not hold the run.
//
// Create it on the user-interface thread after the QApplication, before any
// other thread starts. When the handlers cannot be installed the signals
// keep their default action.
class CSignalCloser : public QObject {
    Q_OBJECT
public:
    CSignalCloser(CMainFrame* frame, QObject* parent = nullptr);

private:
    void OnSignal();

    CMainFrame* m_frame;
    QSocketNotifier* m_notifier = nullptr;
};
