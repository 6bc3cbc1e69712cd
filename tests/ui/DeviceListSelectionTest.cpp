// The device list always has a line to act on: the first line is selected
// from the start, and clicking where there is no line keeps the selection, as
// a list box does on other desktops.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "ui/TolvixView.h"

namespace {

class DeviceListSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        CServices services = zumi_test::TestServices();
        services.buttonDialog = [this](CDevInfo* d, const CServices&, const auto&) { dialogs.push_back(d); };
        view = std::make_unique<CTolvixView>(services);
        view->resize(440, 260);
        ASSERT_TRUE(zumi_test::ShowActive(view.get()));
        for (auto* rec : {&kbd, &padB, &padA}) {
            rec->m_nInstance = 1;
        }
        kbd.m_nType = DEVTYPE_KEYBOARD;
        kbd.m_strName = "Keyboard";
        padB.m_nType = DEVTYPE_PAD;
        padB.m_strName = "Logitech Dual Action";
        padA.m_nType = DEVTYPE_PAD;
        padA.m_strName = "8BitDo Pro";
    }

    void Add(CDevInfo& rec)
    {
        view->Notify(DeviceAdded{&rec});
        zumi_test::ProcessEvents();
    }

    QListWidget* List() const { return zumi_test::DeviceList(*view); }

    void Press(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, at);
        zumi_test::ProcessEvents();
    }

    QPoint Empty() const { return QPoint(20, List()->viewport()->height() - 5); }

    std::vector<CDevInfo*> dialogs; // the records the Button Mapping dialog opened on
    std::unique_ptr<CTolvixView> view;
    CDevInfo kbd, padB, padA;
};

// The order of the start: the keyboard first, then the pads, of which one
// sorts above it.
TEST_F(DeviceListSelectionTest, TheFirstLineIsSelectedFromTheStart)
{
    Add(kbd);
    EXPECT_EQ(view->SelectedDevice(), &kbd);
    Add(padB);
    EXPECT_EQ(view->SelectedDevice(), &kbd); // "Keyboard:1" is still the first line
    Add(padA);
    ASSERT_EQ(List()->item(0)->text().toStdString(), "8BitDo Pro:1");
    EXPECT_EQ(view->SelectedDevice(), &padA);
    EXPECT_EQ(List()->currentRow(), 0);
}

TEST_F(DeviceListSelectionTest, ALineTheUserPickedStaysPickedWhenLinesArrive)
{
    Add(kbd);
    Add(padB);
    Press(List()->visualItemRect(List()->item(1)).center());
    ASSERT_EQ(view->SelectedDevice(), &padB);
    Add(padA); // sorts above both
    EXPECT_EQ(view->SelectedDevice(), &padB);
}

TEST_F(DeviceListSelectionTest, ClicksBesideTheLinesKeepTheSelection)
{
    Add(kbd);
    Add(padB);
    Press(List()->visualItemRect(List()->item(1)).center());
    ASSERT_EQ(view->SelectedDevice(), &padB);

    Press(Empty());
    EXPECT_EQ(view->SelectedDevice(), &padB) << "a click below the lines";
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, Empty());
    zumi_test::ProcessEvents();
    EXPECT_EQ(view->SelectedDevice(), &padB) << "a double-click below the lines";
    Press(List()->visualItemRect(List()->item(1)).center(), Qt::ControlModifier);
    EXPECT_EQ(view->SelectedDevice(), &padB) << "Ctrl+click on the selected line";

    // A click on a line still picks it.
    Press(List()->visualItemRect(List()->item(0)).center());
    EXPECT_EQ(view->SelectedDevice(), &kbd);
}

TEST_F(DeviceListSelectionTest, DoubleClickBesideTheLinesOpensNoDialog)
{
    Add(kbd);
    const std::vector<CDevInfo*>& opened = dialogs;
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, Empty());
    zumi_test::ProcessEvents();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(view->SelectedDevice(), &kbd);
}

} // namespace
