// The message log on its own: a batch goes in at once, and a line that finds
// the log full empties it first, as if the lines had come one by one.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QWidget>

#include "UiTestSupport.h"
#include "ui/LogBatcher.h"

namespace {

TEST(LogBatcher, PlanTable)
{
    const struct {
        int count;
        int pending;
        int maxLines;
        LogFlush plan;
    } CASES[] = {
        {0, 0, 201, {false, 0}},    {0, 5, 201, {false, 0}},
        {196, 5, 201, {false, 0}},                              // the last line fills the log
        {197, 5, 201, {true, 4}},                               // the fifth line finds it full
        {201, 1, 201, {true, 0}},   {200, 202, 201, {true, 1}}, // emptied once, then filled again exactly
        {0, 403, 201, {true, 402}},                             // full twice over: only the last line stays
        {2, 4, 3, {true, 1}},       {3, 3, 3, {true, 0}},
        {0, 7, 3, {true, 6}},
    };
    for (const auto& c : CASES) {
        const LogFlush got = PlanLogFlush(c.count, c.pending, c.maxLines);
        EXPECT_EQ(got.empties, c.plan.empties) << c.count << "+" << c.pending << " of " << c.maxLines;
        EXPECT_EQ(got.first, c.plan.first) << c.count << "+" << c.pending << " of " << c.maxLines;
    }
}

QStringList Lines(const QListWidget& log)
{
    QStringList lines;
    for (int i = 0; i < log.count(); ++i)
        lines << log.item(i)->text();
    return lines;
}

TEST(LogBatcher, BatchesGoInWhenFlushed)
{
    zumi_test::TestApp();
    QWidget parent;
    CLogBatcher log(&parent, 3);
    const struct {
        QStringList queued;
        QStringList shown; // after the flush
    } BATCHES[] = {
        {{"a", "b"}, {"a", "b"}},
        {{}, {"a", "b"}},
        {{"c"}, {"a", "b", "c"}},
        {{"d", "e"}, {"d", "e"}},
        {{"f", "g", "h", "i"}, {"g", "h", "i"}}, // f fills the log, g empties it {{"j", "k"}, {"j", "k"}},
    };
    for (const auto& b : BATCHES) {
        const QStringList before = Lines(*log.Widget());
        for (const QString& line : b.queued)
            log.Queue(line);
        EXPECT_EQ(Lines(*log.Widget()), before) << "nothing shows before the flush";
        log.Flush();
        EXPECT_EQ(Lines(*log.Widget()), b.shown) << b.queued.join(QLatin1Char(',')).toStdString();
    }
}

TEST(LogBatcher, ClearEmptiesTheLogButKeepsTheBatch)
{
    zumi_test::TestApp();
    QWidget parent;
    CLogBatcher log(&parent, 201);
    log.Queue(QStringLiteral("shown"));
    log.Flush();
    log.Queue(QStringLiteral("kept"));
    log.Clear();
    EXPECT_EQ(log.Widget()->count(), 0);
    log.Flush();
    EXPECT_EQ(Lines(*log.Widget()), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(log.Widget()->objectName(), QStringLiteral("messages"));
}

} // namespace
