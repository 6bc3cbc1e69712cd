// Keys drive the robot, not the form: after the user clicks the form's boxes
// and buttons, Space and Return (the gripper key of the example mapping, say)
// must not untick logging, close the tower or open a file prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "UiTestSupport.h"
#include "ViewPeer.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "ui/TolvixView.h"

namespace {

// A key as the keyboard delivers it: to the widget with the focus, else the window.
void TapKey(QWidget* window, Qt::Key key, quint32 nativeScanCode, const QString& text)
{
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, nativeScanCode, 0, 0, text);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, nativeScanCode, 0, 0, text);
    QCoreApplication::sendEvent(to, &release);
    zumi_test::ProcessEvents();
}

void ClickBox(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    zumi_test::ProcessEvents();
}

TEST(MainViewKeysTest, SpaceAndReturnAfterClicksLeaveTheFormAsItWas)
{
    zumi_test::TestApp();
    auto view = std::make_unique<CTolvixView>(zumi_test::TestServices());
    view->resize(440, 260);
    ASSERT_TRUE(zumi_test::ShowActive(view.get()));
    zumi_test::ScopedFilePrompt prompts;
    // The keys go to the log, where the user clicked last (Enter on a device
    // line would open its mapping, which is what Enter does there).
    zumi_test::MessageLog(*view)->setFocus(Qt::MouseFocusReason);

    ClickBox(zumi_test::LoggingBox(*view));
    ASSERT_TRUE(zumi_test::LoggingBox(*view)->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), zumi_test::MessageLog(*view))
        << "a click leaves the focus where it was";
    ASSERT_TRUE(CTolvixViewPeer::IsLogging(*view));
    const struct {
        Qt::Key key;
        quint32 native;
        const char* text;
    } keys[] = {{Qt::Key_Space, 65, " "}, {Qt::Key_Return, 36, "\r"}};
    for (const auto& k : keys) {
        TapKey(view.get(), k.key, k.native, QString::fromLatin1(k.text));
        EXPECT_TRUE(zumi_test::LoggingBox(*view)->isChecked()) << k.text;
        EXPECT_TRUE(CTolvixViewPeer::IsLogging(*view));
    }

    // Each click on Load... or Save... asks for one file; the keys after it ask for none.
    CDevInfo kbd;
    kbd.m_nType = DEVTYPE_KEYBOARD;
    kbd.m_strName = "Keyboard";
    kbd.m_nInstance = 1;
    view->Notify(DeviceAdded{&kbd});
    zumi_test::DeviceList(*view)->setCurrentRow(0);
    for (QPushButton* button : {zumi_test::LoadButton(*view), zumi_test::SaveButton(*view)}) {
        zumi_test::ClickWidget(button);
        for (const auto& k : keys)
            TapKey(view.get(), k.key, k.native, QString::fromLatin1(k.text));
    }
    EXPECT_EQ(prompts.Kinds().size(), 2u);
    EXPECT_TRUE(zumi_test::LoggingBox(*view)->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), zumi_test::MessageLog(*view));
}

} // namespace
