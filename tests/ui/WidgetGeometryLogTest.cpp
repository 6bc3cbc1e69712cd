// The widget geometry that tools/screenshots reads to find the controls: the
// real main form, shown offscreen, written where the variable says.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

#include <map>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "support/TestEnv.h"
#include "ui/TolvixView.h"
#include "ui/WidgetGeometryLog.h"

namespace {

// The last line for each "title<TAB>name": the rectangle on the screen.
std::map<std::string, QRect> ReadLog(const std::string& path)
{
    std::map<std::string, QRect> last;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return last;
    while (!file.atEnd()) {
        QString text = QString::fromUtf8(file.readLine());
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        const QStringList f = text.split(QLatin1Char('\t'));
        if (f.size() == 6)
            last[(f[0] + QLatin1Char('\t') + f[1]).toStdString()] =
                QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
    }
    return last;
}

TEST(WidgetGeometryLogTest, NamesTheFormsControlsAndListLinesWhereTheyAre)
{
    zumi_test::TestApp();
    const std::string path = zumi_test::MakeTempDir("geometry") + "/widgets.tsv";
    InstallWidgetGeometryLog(QString::fromStdString(path));

    CTolvixView view(zumi_test::TestServices());
    view.setWindowTitle(QStringLiteral("Form"));
    view.resize(440, 260);
    view.move(30, 40);
    ASSERT_TRUE(zumi_test::ShowActive(&view));
    CDevInfo kbd;
    kbd.m_nType = DEVTYPE_KEYBOARD;
    kbd.m_strName = "Keyboard";
    kbd.m_nInstance = 1;
    view.Notify(DeviceAdded{&kbd});
    std::map<std::string, QRect> log;
    ASSERT_TRUE(zumi_test::PumpUntil([&] {
        log = ReadLog(path);
        return log.count("Form\tdevices:Keyboard:1") == 1;
    })) << "no line for the device list's line";

    auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    EXPECT_EQ(log["Form\tload"], onScreen(zumi_test::LoadButton(view)));
    EXPECT_EQ(log["Form\tsave"], onScreen(zumi_test::SaveButton(view)));
    EXPECT_EQ(log["Form\tlogging"], onScreen(zumi_test::LoggingBox(view)));
    EXPECT_EQ(log["Form\tdevices"], onScreen(zumi_test::DeviceList(view)));
    QListWidget* list = zumi_test::DeviceList(view);
    const QRect line = list->visualItemRect(list->item(0));
    EXPECT_EQ(log["Form\tdevices:Keyboard:1"],
              QRect(list->viewport()->mapToGlobal(line.topLeft()), line.size()));

    // Moved: written again where it is now.
    view.move(130, 90);
    ASSERT_TRUE(zumi_test::PumpUntil([&] {
        log = ReadLog(path);
        return log["Form\tload"] == onScreen(zumi_test::LoadButton(view));
    }));
}

} // namespace
