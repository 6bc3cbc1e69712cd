// The main view's device list on its own: the lines sorted without regard to
// case, each keeping its record, and the mark of an unplugged pad.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "model/DevInfo.h"
#include "ui/DeviceList.h"

namespace {

// Each record becomes a line shown as "name:instance", for example "Keyboard:1".
struct Record {
    const char* name;
    int instance;
};

// The fixture gives each test a fresh CDeviceList under `parent`; `owned` holds the records,
// because the list keeps and hands back their raw pointers through DeviceAt and Selected.
class DeviceListTest : public ::testing::Test {
protected:
    // Records named as given, each added in turn.
    void AddAll(const std::vector<Record>& records)
    {
        for (const Record& r : records) {
            auto dev = std::make_unique<CDevInfo>();
            zumi_test::MakePadRecord(*dev, r.name, r.instance);
            // The pointer goes into the list before the unique_ptr is moved into `owned`; the move
            // leaves the pointed-to record where it is, so the list's pointer stays good.
            devices.Add(dev.get());
            owned.push_back(std::move(dev));
        }
    }

    // Members are built in declaration order, so the application exists before `parent` and the
    // list are made.
    QApplication& app = zumi_test::TestApp(); // before the widgets
    QWidget parent;
    CDeviceList devices{&parent};
    std::vector<std::unique_ptr<CDevInfo>> owned;
};

TEST_F(DeviceListTest, LinesSortWithoutRegardToCaseAndEqualLinesGoAfter)
{
    // The comparison goes by text and ignores case, and a line that ties with one already there
    // goes below it. With b, A, a added in turn, "A:1" and "a:1" tie, so the earlier "A" takes row
    // 0 and the later "a" takes row 1, which gives addedAtRow {2, 0, 1}. "Pad:10" sorts above
    // "Pad:2" because '1' comes before '2'.
    const struct {
        std::vector<Record> added;
        QStringList lines;
        std::vector<int> addedAtRow; // the row of each record once all are in
    } CASES[] = {
        {{}, {}, {}},
        {{{"Keyboard", 1}}, {"Keyboard:1"}, {0}},
        {{{"Keyboard", 1}, {"gamepad", 1}, {"Gamepad", 2}},
         {"gamepad:1", "Gamepad:2", "Keyboard:1"},
         {2, 0, 1}},
        {{{"b", 1}, {"A", 1}, {"a", 1}}, {"A:1", "a:1", "b:1"}, {2, 0, 1}},
        {{{"Pad", 2}, {"Pad", 10}, {"Pad", 1}}, {"Pad:1", "Pad:10", "Pad:2"}, {2, 1, 0}},
    };
    for (const auto& c : CASES) {
        // Each case gets its own parent and list, so no rows carry over into the next case.
        QWidget parentOfCase;
        CDeviceList list(&parentOfCase);
        std::vector<std::unique_ptr<CDevInfo>> records;
        for (const Record& r : c.added) {
            records.push_back(std::make_unique<CDevInfo>());
            zumi_test::MakePadRecord(*records.back(), r.name, r.instance);
            list.Add(records.back().get());
        }
        SCOPED_TRACE(c.lines.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(list.Lines(), c.lines);
        EXPECT_EQ(list.Count(), c.lines.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(list.Row(records[i].get()), c.addedAtRow[i]) << i;
            EXPECT_EQ(list.DeviceAt(c.addedAtRow[i]), records[i].get()) << i;
        }
    }
}

TEST_F(DeviceListTest, NoRecordNoLine)
{
    // Add refuses a null record with -1, and every lookup on an empty list or on a record never
    // added answers with nothing: null, -1, an empty string or false.
    EXPECT_EQ(devices.Add(nullptr), -1);
    EXPECT_EQ(devices.Count(), 0);
    EXPECT_EQ(devices.DeviceAt(0), nullptr);
    EXPECT_EQ(devices.DeviceAt(-1), nullptr);
    EXPECT_EQ(devices.Selected(), nullptr);
    CDevInfo stranger;
    EXPECT_EQ(devices.Row(&stranger), -1);
    EXPECT_EQ(devices.SetUnplugged(&stranger, true), QString());
    EXPECT_FALSE(devices.IsUnplugged(0));
}

TEST_F(DeviceListTest, UnpluggedLineKeepsItsTextAndPlaceAndSaysSo)
{
    // The lines sort as Gamepad:1, Gamepad:2, Keyboard:1, so pad2 (added first) sits on row 1.
    AddAll({{"Gamepad", 2}, {"Gamepad", 1}, {"Keyboard", 1}});
    CDevInfo* pad2 = owned[0].get();
    QListWidget* widget = devices.Widget();
    const QStringList lines = devices.Lines();
    // A repeated true gives the same text again, and false still returns a text ("plugged in"),
    // but the line then loses its description and its grey.
    const struct {
        bool unplugged;
        const char* said;
    } STEPS[] = {
        {true, "Gamepad:2 (unplugged)"},
        {true, "Gamepad:2 (unplugged)"},
        {false, "Gamepad:2 (plugged in)"},
        {true, "Gamepad:2 (unplugged)"},
    };
    for (const auto& s : STEPS) {
        EXPECT_EQ(devices.SetUnplugged(pad2, s.unplugged), QString::fromLatin1(s.said));
        EXPECT_EQ(devices.Lines(), lines) << s.said;
        EXPECT_EQ(devices.IsUnplugged(1), s.unplugged) << s.said;
        EXPECT_FALSE(devices.IsUnplugged(0)) << "the other pad's line";
        EXPECT_EQ(widget->item(1)->data(Qt::AccessibleDescriptionRole).toString(),
                  s.unplugged ? QString::fromLatin1(s.said) : QString());
        EXPECT_EQ(widget->item(1)->data(Qt::ForegroundRole).isValid(), s.unplugged) << "greyed while gone";
    }
}

TEST_F(DeviceListTest, SelectedIsTheFirstLineUntilOneIsPicked)
{
    // Keyboard alone is row 0. Gamepad then sorts above it and takes the selection. After
    // setCurrentRow(1) picks Keyboard, Atari comes in on top and the pick stays.
    AddAll({{"Keyboard", 1}});
    EXPECT_EQ(devices.Selected(), owned[0].get());
    AddAll({{"Gamepad", 1}});
    zumi_test::ProcessEvents();
    EXPECT_EQ(devices.Selected(), owned[1].get()) << "a line that sorts first takes the selection";
    devices.Widget()->setCurrentRow(1);
    AddAll({{"Atari", 1}});
    zumi_test::ProcessEvents();
    EXPECT_EQ(devices.Selected(), owned[0].get()) << "a picked line stays selected";
}

TEST_F(DeviceListTest, ToolTipGoesToTheRecordsLine)
{
    // Gamepad sorts above Keyboard, so the keyboard's tip must land on item 1, and the unknown
    // record's tip must land nowhere.
    AddAll({{"Keyboard", 1}, {"Gamepad", 1}});
    devices.SetToolTip(owned[0].get(), QStringLiteral("keys.cfg"));
    CDevInfo stranger;
    devices.SetToolTip(&stranger, QStringLiteral("lost.cfg"));
    EXPECT_EQ(devices.Widget()->item(0)->toolTip(), QString());
    EXPECT_EQ(devices.Widget()->item(1)->toolTip(), QStringLiteral("keys.cfg"));
}

} // namespace
