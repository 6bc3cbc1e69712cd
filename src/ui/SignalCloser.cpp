#include "ui/SignalCloser.h"

#include <QApplication>
#include <QSocketNotifier>

#include "common/UserMessage.h"
#include "platform/TerminationSignals.h"
#include "ui/MainFrm.h"

CSignalCloser::CSignalCloser(CMainFrame* frame, QObject* parent) : QObject(parent), m_frame(frame)
{
    const int fd = InstallTerminationSignals();
    if (fd < 0)
        return;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CSignalCloser::OnSignal);
}

void CSignalCloser::OnSignal()
{
    bool any = false;
    while (TakeTerminationSignal() != 0)
        any = true;
    if (!any || m_bSignalled)
        return;
    m_bSignalled = true;
    SetUserMessagesEnded(true);
    // Every loop ends, the nested ones of boxes and dialogs first; the stack
    // unwinds through the code below each of them, with the link still there.
    QCoreApplication::exit(0);
}

int CSignalCloser::Exec()
{
    const int status = QApplication::exec();
    if (!m_bSignalled)
        return status;
    // The outermost level: no box or dialog is open any more.
    if (m_frame != nullptr)
        m_frame->CloseFromSignal();
    return 0;
}
