// The Button Mapping dialog can be made larger: the table grows with it and
// shows more rows, the buttons keep to their corners, and the next dialog
// opens at the size the last one had (the user's settings remember it).
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

#include "UiTestSupport.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "support/MessageCapture.h"
#include "ui/ButtonDlg.h"
#include "ui/TolvixView.h"

namespace {

using zumi_test::Found;

struct Seen {
    QSize size;
    QSize minimum;
    QRect table;
    QRect ok;
    QRect cancel;
    QRect load;
    int visibleRows = 0;
};

Seen Look(const CButtonDlg& dlg)
{
    Seen seen;
    seen.size = dlg.size();
    seen.minimum = dlg.minimumSize();
    const auto* table = Found<QTableWidget>(dlg, QStringLiteral("controls"));
    seen.table = table->geometry();
    seen.ok = Found<QPushButton>(dlg, QStringLiteral("ok"))->geometry();
    seen.cancel = Found<QPushButton>(dlg, QStringLiteral("cancel"))->geometry();
    seen.load = Found<QPushButton>(dlg, QStringLiteral("load"))->geometry();
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->viewport()->rect().contains(table->visualItemRect(table->item(r, 0))))
            ++seen.visibleRows;
    return seen;
}

TEST(ButtonDlgSizeTest, TheDialogGrowsWithItsTableAndKeepsItsSize)
{
    zumi_test::TestApp();
    zumi_test::MessageCapture boxes;
    CTolvixView view(zumi_test::TestServices()); // the program's own dialog runner
    ASSERT_TRUE(zumi_test::ShowActive(&view));
    CDevInfo kbd;
    zumi_test::MakeKeyboardRecord(kbd);
    view.Notify(DeviceAdded{&kbd});
    QListWidget* devices = zumi_test::DeviceList(view);
    const auto openDialog = [&] {
        const QRect line = devices->visualItemRect(devices->item(0));
        QTest::mouseClick(devices->viewport(), Qt::LeftButton, Qt::NoModifier, line.center());
        QTest::mouseDClick(devices->viewport(), Qt::LeftButton, Qt::NoModifier, line.center());
    };

    Seen small;
    Seen large;
    const QSize wanted(640, 560);
    ASSERT_TRUE(zumi_test::DriveModal<CButtonDlg>(openDialog, [&](CButtonDlg& dlg) {
        small = Look(dlg);
        dlg.resize(wanted);
        zumi_test::ProcessEvents();
        large = Look(dlg);
        Found<QPushButton>(dlg, QStringLiteral("ok"))->click();
    }));
    EXPECT_LT(small.minimum.width(), wanted.width());
    EXPECT_LT(small.minimum.height(), wanted.height());
    ASSERT_EQ(large.size, wanted) << "the dialog can be resized";
    const int dx = wanted.width() - small.size.width();
    const int dy = wanted.height() - small.size.height();
    EXPECT_EQ(large.table, small.table.adjusted(0, 0, dx, dy)) << "the table grows with the dialog";
    EXPECT_GT(large.visibleRows, small.visibleRows);
    for (const auto& [before, after] : {std::pair{small.ok, large.ok}, std::pair{small.cancel, large.cancel},
                                        std::pair{small.load, large.load}})
        EXPECT_EQ(after, before.translated(dx, dy)) << "the buttons keep to the bottom right";

    // The next dialog opens at the size the last one was left at.
    Seen again;
    ASSERT_TRUE(zumi_test::DriveModal<CButtonDlg>(openDialog, [&](CButtonDlg& dlg) { again = Look(dlg); }));
    EXPECT_EQ(again.size, wanted);
    EXPECT_EQ(again.table, large.table);

    // Never smaller than the form it was drawn as.
    ASSERT_TRUE(zumi_test::DriveModal<CButtonDlg>(openDialog, [&](CButtonDlg& dlg) {
        dlg.resize(100, 80);
        zumi_test::ProcessEvents();
        again = Look(dlg);
    }));
    EXPECT_EQ(again.size, small.size);
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
