// What a screen reader finds: the accessibility tree of the main window and
// of the Button Mapping dialog, walked from the top as an assistive tool
// walks it. Every control in it has a name, and the controls a user needs
// are there under names that say what they are.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QListWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "support/MessageCapture.h"
#include "ui/ButtonDlg.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"

namespace {

struct Node {
    QAccessible::Role role;
    QString name;
    QString objectName;
};

// Every interface under `iface`, depth first.
void Walk(QAccessibleInterface* iface, std::vector<Node>& out, int depth = 0)
{
    if (iface == nullptr || depth > 40)
        return;
    const QObject* object = iface->object();
    out.push_back({iface->role(), iface->text(QAccessible::Name), object ? object->objectName() : QString()});
    for (int i = 0; i < iface->childCount(); ++i)
        Walk(iface->child(i), out, depth + 1);
}

std::vector<Node> Tree(QWidget* top)
{
    std::vector<Node> nodes;
    Walk(QAccessible::queryAccessibleInterface(top), nodes);
    return nodes;
}

// The roles of the things a user works: each must have a name.
bool IsControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::Table:
    case QAccessible::Cell:
    case QAccessible::ColumnHeader:
    case QAccessible::MenuItem:
    case QAccessible::Grouping:
        return true;
    default:
        return false;
    }
}

void ExpectEveryControlNamed(const std::vector<Node>& nodes)
{
    int controls = 0;
    for (const Node& n : nodes) {
        if (!IsControl(n.role))
            continue;
        ++controls;
        EXPECT_FALSE(n.name.trimmed().isEmpty()) << "a control without a name: role " << n.role
                                                 << ", object \"" << n.objectName.toStdString() << "\"";
    }
    EXPECT_GT(controls, 5);
}

// The node named `name` with `role`, if the tree has one.
bool Has(const std::vector<Node>& nodes, QAccessible::Role role, const QString& name)
{
    for (const Node& n : nodes)
        if (n.role == role && n.name == name)
            return true;
    return false;
}

struct Wanted {
    QAccessible::Role role;
    const char* name;
};

// Each of `wanted` is in the tree under its name.
void ExpectFound(const std::vector<Node>& nodes, std::initializer_list<Wanted> wanted)
{
    for (const Wanted& w : wanted)
        EXPECT_TRUE(Has(nodes, w.role, QString::fromLatin1(w.name))) << w.name;
}

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        zumi_test::MakeKeyboardRecord(kbd);
        kbd.m_keyMsg[17] = 1; // W
        kbd.m_keyMsg[17 + KEY_BREAK_OFFSET] = 5;
    }

    zumi_test::MessageCapture boxes;
    CDevInfo kbd;
};

TEST_F(AccessibilityTest, TheMainWindowNamesEveryControl)
{
    CServices services = zumi_test::TestServices();
    services.openLink = [](CRCXComm&, std::string) { return false; };
    services.openKeyboard = nullptr;
    services.makeGamepads = nullptr;
    CMainFrame frame(services);
    ASSERT_TRUE(zumi_test::ShowActive(&frame));
    ASSERT_TRUE(zumi_test::PumpUntil([&] { return !frame.StartupPending(); }));
    frame.GetActiveView()->Notify(DeviceAdded{&kbd});

    const std::vector<Node> nodes = Tree(&frame);
    ExpectEveryControlNamed(nodes);
    ExpectFound(nodes, {
                           {QAccessible::List, "Devices"},
                           {QAccessible::ListItem, "Keyboard:1"},
                           {QAccessible::List, "Message log"},
                           {QAccessible::CheckBox, "Comms"},
                           {QAccessible::CheckBox, "Log messages"},
                           {QAccessible::PushButton, "Load..."},
                           {QAccessible::PushButton, "Save..."},
                           {QAccessible::MenuItem, "RC"},
                       });
    boxes.Answer({SaveChoice::Discard});
    frame.close();
}

TEST_F(AccessibilityTest, TheMappingDialogNamesItsTableCellsAndEditBox)
{
    CButtonDlg dlg(zumi_test::ScriptedFilePrompt);
    dlg.SetDevInfo(&kbd);
    ASSERT_TRUE(zumi_test::ShowActive(&dlg));

    const std::vector<Node> nodes = Tree(&dlg);
    ExpectEveryControlNamed(nodes);
    ExpectFound(nodes, {
                           {QAccessible::Table, "Make and break messages"},
                           {QAccessible::Cell, "W"},
                           {QAccessible::Cell, "W: Make, 1"},
                           {QAccessible::Cell, "W: Break, 5"},
                           {QAccessible::EditableText, "Message to Send"},
                           {QAccessible::PushButton, "OK"},
                           {QAccessible::PushButton, "Cancel"},
                           {QAccessible::PushButton, "Load..."},
                           {QAccessible::PushButton, "Save..."},
                       });

    // A cell's name follows an edit, and the edit box says which cell it holds.
    zumi_test::PressKey(Qt::Key_W);
    zumi_test::PressKey(Qt::Key_F2);
    zumi_test::TypeKeys(QStringLiteral("9"));
    EXPECT_TRUE(Has(Tree(&dlg), QAccessible::EditableText, QStringLiteral("W: Make")));
    zumi_test::PressKey(Qt::Key_Tab);
    EXPECT_TRUE(Has(Tree(&dlg), QAccessible::Cell, QStringLiteral("W: Make, 9")));
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
