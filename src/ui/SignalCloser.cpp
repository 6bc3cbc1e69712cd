#include "ui/SignalCloser.h"

#include <QCoreApplication>
#include <QSocketNotifier>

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
    if (!any)
        return;
    if (m_frame != nullptr)
        m_frame->CloseFromSignal();
    QCoreApplication::exit(0);
}
