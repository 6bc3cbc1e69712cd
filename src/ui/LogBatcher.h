#pragma once

#include <QString>
#include <QStringList>

class QListWidget;
class QWidget;

// How a batch of `pending` new lines goes into a log of `count` lines that
// holds at most `maxLines`: line by line, a line that finds `maxLines` lines
// empties the log first. So only the lines from `first` on are added, after
// emptying the log when `empties`. Pure.
struct LogFlush {
    bool empties = false;
    int first = 0;
    bool operator==(const LogFlush& o) const { return empties == o.empties && first == o.first; }
};
LogFlush PlanLogFlush(int count, int pending, int maxLines);

// The main view's message log ("messages"): lines are kept as the events of
// one turn of the event loop are handled and added together at its end
// (Flush), with one emptying at most (PlanLogFlush), one insertion and one
// scroll to the newest line. The list widget belongs to `parent`; this object
// only works it. GUI thread.
class CLogBatcher {
public:
    // `maxLines` is LOG_MAX_LINES for the program.
    CLogBatcher(QWidget* parent, int maxLines);

    QListWidget* Widget() const { return m_log; }

    // Keeps `line` for the next Flush.
    void Queue(const QString& line);
    // Adds the kept lines to the log in one go.
    void Flush();
    // Empties the log (the kept lines stay kept).
    void Clear();

private:
    QListWidget* m_log;
    const int m_maxLines;
    QStringList m_pending;
};
