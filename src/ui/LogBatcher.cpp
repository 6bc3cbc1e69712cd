/*
 * Queues log lines and writes them into the list widget in one step, with PlanLogFlush deciding
 * whether to empty the log first and which queued lines remain.
 */
#include "ui/LogBatcher.h"

#include <QCoreApplication>
#include <QListWidget>

LogFlush PlanLogFlush(int count, int pending, int maxLines)
{
    LogFlush plan;
    for (int i = 0; i < pending; ++i) {
        // Example: count 200, pending 3, maxLines 201. The first line makes 201, the second finds
        // the log full, so empties is set and first becomes 1, and the last two lines are added.
        if (count >= maxLines) {
            count = 0;
            plan.first = i;
            plan.empties = true;
        }
        ++count;
    }
    return plan;
}

CLogBatcher::CLogBatcher(QWidget* parent, int maxLines) : m_log(new QListWidget(parent)), m_maxLines(maxLines)
{
    m_log->setObjectName(QStringLiteral("messages"));
    m_log->setAccessibleName(QCoreApplication::translate("CTolvixView", "Message log"));
    m_log->setUniformItemSizes(true);
    m_log->setSelectionMode(QAbstractItemView::SingleSelection);
}

void CLogBatcher::Queue(const QString& line)
{
    m_pending.push_back(line);
}

void CLogBatcher::Flush()
{
    if (m_pending.isEmpty())
        return;
    const LogFlush plan = PlanLogFlush(m_log->count(), static_cast<int>(m_pending.size()), m_maxLines);
    if (plan.empties)
        m_log->clear();
    m_log->addItems(plan.first == 0 ? m_pending : m_pending.mid(plan.first));
    m_pending.clear();
    m_log->scrollToBottom();
}

void CLogBatcher::Clear()
{
    m_log->clear();
}
