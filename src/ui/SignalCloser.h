#pragma once

#include <QObject>

class CMainFrame;
class QSocketNotifier;

// Ends the run on SIGINT, SIGTERM or SIGHUP, wherever the user-interface
// thread is at that moment, through the same close as Exit.
//
// It watches the pipe that the signal handlers write to
// (platform/TerminationSignals) from the event loop. On a signal it never
// shuts down inside the loop it is called in, which may be a box's or a
// dialog's with code below it that still uses the link. Instead it:
//   1. ends the boxes (SetUserMessagesEnded): a box asked for from now on
//      returns at once as its OK, a question as its Cancel, and the start-up
//      sequence starts nothing more;
//   2. ends every event loop that is running (QCoreApplication::exit(0)):
//      each open box and dialog finishes as its Cancel, or as OK where it has
//      only OK, and a dialog opened while the stack unwinds returns at once;
//   3. once the outermost loop has returned (Exec), closes the main window
//      with CMainFrame::CloseFromSignal: the breaks of the held controls, the
//      shutdown and the settings write of any close, and stderr naming each
//      mapping that was not saved. The status is then 0.
//
// Create it on the user-interface thread after the QApplication, before any
// other thread starts, and run the event loop through Exec(). When the
// handlers cannot be installed the signals keep their default action.
class CSignalCloser : public QObject {
    Q_OBJECT
public:
    CSignalCloser(CMainFrame* frame, QObject* parent = nullptr);

    // Runs the application's event loop until it ends: the window closed
    // (exec's status), or a signal (then the close above, and 0).
    int Exec();

private:
    void OnSignal();

    CMainFrame* m_frame;
    QSocketNotifier* m_notifier = nullptr;
    bool m_bSignalled = false;
};
