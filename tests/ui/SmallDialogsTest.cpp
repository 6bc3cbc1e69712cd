// The small dialogs of the menu: Change Comm Port presets, the help text and
// the About box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "link/RCXComm.h"
#include "support/TestEnv.h"
#include "ui/AboutDlg.h"
#include "ui/AppIcon.h"
#include "ui/ChangeComDlg.h"
#include "ui/HelpDlg.h"

namespace {

class SmallDialogsTest : public ::testing::Test {
protected:
    // Each test needs the test application before any widget is built.
    void SetUp() override { zumi_test::TestApp(); }
};

TEST_F(SmallDialogsTest, PortListIsSortedAndEditable)
{
    // The test expects only the five fixed names here, so nothing is added from the device folder
    // the dialog scans in this environment.
    CChangeComDlg dlg;
    QComboBox* combo = dlg.PortCombo();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    EXPECT_EQ(items, QStringList({"COM1", "COM2", "COM3", "COM4", "USB1"}));
    // An editable box lets a port missing from the list be typed.
    EXPECT_TRUE(combo->isEditable());
}

// Serial devices present on the machine join the fixed names, in port order
// (COM by number, the USB tower, then paths), each name once.
TEST_F(SmallDialogsTest, PortListAddsPresentDevices)
{
    // COM6 sorts after COM4 by number, USB1 follows the COM names, and paths come last with
    // ttyUSB2 before ttyUSB10, so numbers compare as numbers; COM1 and USB1, given again, appear
    // once.
    const QStringList expected{"COM1", "COM2",         "COM3",         "COM4",         "COM6",
                               "USB1", "/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10"};
    EXPECT_EQ(
        CChangeComDlg::PortChoices({"/dev/ttyUSB10", "COM6", "COM1", "USB1", "/dev/ttyUSB2", "/dev/ttyACM0"}),
        expected);

    // The dialog scans the device folder it is pointed at.
    const std::string root = zumi_test::MakeTempDir("dev");
    // A usb subfolder holds the tower node, next to a serial node at the folder's top.
    ASSERT_EQ(::mkdir((root + "/usb").c_str(), 0755), 0);
    for (const char* node : {"/ttyUSB0", "/usb/legousbtower0"})
        std::ofstream(root + node).put('x');
    // The dialog reads the variable while it is constructed, so it is set just for that one
    // construction and put back right after.
    const char* old = std::getenv("ZUMI_DEV_ROOT");
    const std::string saved = old ? old : "";
    ::setenv("ZUMI_DEV_ROOT", root.c_str(), 1);
    CChangeComDlg dlg;
    ::setenv("ZUMI_DEV_ROOT", saved.c_str(), 1);
    QStringList items;
    for (int i = 0; i < dlg.PortCombo()->count(); ++i)
        items << dlg.PortCombo()->itemText(i);
    // Only the top-level serial node joins as a path; the tower node adds no entry beyond the
    // fixed USB1.
    EXPECT_EQ(items, QStringList({"COM1", "COM2", "COM3", "COM4", "USB1",
                                  QString::fromStdString(root + "/ttyUSB0")}));
}

// The link's name selects the first item it begins with, ignoring case;
// otherwise it is shown as typed. OK returns the combo box's text.
TEST_F(SmallDialogsTest, ChangeComPresetsFromLink)
{
    // selected is the expected current index and shown the expected combo text.
    struct Case {
        const char* linkName;
        int selected; // -1: no item
        const char* shown;
    };
    // com2 and usb match by prefix ignoring case and show the item's own text; COM7, the empty
    // name and a path select no item and are shown unchanged.
    const Case cases[] = {
        {"COM3", 2, "COM3"}, {"com2", 1, "COM2"}, {"COM7", -1, "COM7"},
        {"usb", 4, "USB1"},  {"", -1, ""},        {"/dev/ttyUSB0", -1, "/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkName);
        CRCXComm link;
        link.m_strPort = c.linkName;
        CChangeComDlg dlg;
        dlg.m_pLink = &link;
        ASSERT_TRUE(zumi_test::ShowActive(&dlg));
        // Before OK, m_strPort holds the link's name exactly as given.
        EXPECT_EQ(dlg.m_strPort, QString(c.linkName));
        EXPECT_EQ(dlg.PortCombo()->currentIndex(), c.selected);
        EXPECT_EQ(dlg.PortCombo()->currentText(), QString(c.shown));
        zumi_test::ClickWidget(dlg.OkButton());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // OK replaces it with the box's text, so usb comes back as USB1.
        EXPECT_EQ(dlg.m_strPort, QString(c.shown));
    }
}

TEST_F(SmallDialogsTest, ChangeComReturnsTypedPortAndCancelKeepsLinkName)
{
    CRCXComm link;
    link.m_strPort = "COM1";
    {
        CChangeComDlg dlg;
        dlg.m_pLink = &link;
        ASSERT_TRUE(zumi_test::ShowActive(&dlg));
        QLineEdit* edit = dlg.PortCombo()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        // The selection made above is replaced by the typed path.
        zumi_test::TypeText(edit, "/dev/ttyUSB1");
        QTest::keyClick(edit, Qt::Key_Return); // OK is the default button
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_strPort, "/dev/ttyUSB1");
    }
    {
        CChangeComDlg dlg;
        dlg.m_pLink = &link;
        ASSERT_TRUE(zumi_test::ShowActive(&dlg));
        dlg.PortCombo()->setEditText("COM4");
        // Cancel drops the edited text, so m_strPort keeps the link's COM1.
        dlg.reject();
        EXPECT_EQ(dlg.m_strPort, "COM1");
    }
}

// The dialog opens ready for typing: the focus in the port field, its text
// selected, so that what is typed replaces it; Enter then is OK.
TEST_F(SmallDialogsTest, ChangeComOpensWithThePortSelectedForTyping)
{
    CRCXComm link;
    link.m_strPort = "COM3";
    CChangeComDlg dlg;
    dlg.m_pLink = &link;
    ASSERT_TRUE(zumi_test::ShowActive(&dlg));
    // The port box is found by its object name.
    auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("port"));
    ASSERT_NE(combo, nullptr);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // Either the box or its line edit counts as holding the focus.
    EXPECT_TRUE(focus == combo || focus == combo->lineEdit()) << focus->metaObject()->className();
    EXPECT_EQ(combo->lineEdit()->selectedText(), "COM3");
    // With COM3 selected, the typed path replaces it and Return accepts.
    zumi_test::TypeText(QApplication::focusWidget(), "/tmp/rcx-tower");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strPort, "/tmp/rcx-tower");
}

TEST_F(SmallDialogsTest, HelpTextHasVersionAndEndsWithoutLineEnd)
{
    CHelpDlg dlg;
    ASSERT_TRUE(zumi_test::ShowActive(&dlg));
    const QString text = dlg.m_strText;
    // The text must open with the title and version, a rule, then the first paragraph, each line
    // ended by CR LF.
    EXPECT_TRUE(
        text.startsWith("Quibbex Remote Control Application    Version 1.51\r\n"
                        "------------------------------------------------------------\r\n"
                        "This application allows you to control your Lego(TM) Mindstorms(TM) robot(TM) "
                        "with a standard USB gamepad. "))
        << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("That's about it, have fun!\r\n\r\n"));
    // The text stops after its last character, with no trailing line end of either kind.
    EXPECT_FALSE(text.endsWith("\n"));
    EXPECT_FALSE(text.endsWith("\r"));

    // Every line end is CR LF, and the closing line names the web site.
    EXPECT_EQ(text.count("\n"), text.count("\r\n"));
    EXPECT_EQ(text.count("\r"), text.count("\r\n"));
    // The closing line is whatever follows the last CR LF.
    const QString closing = text.mid(text.lastIndexOf("\r\n") + 2);
    EXPECT_TRUE(closing.contains(ZUMI_HOMEPAGE)) << closing.toStdString();
}

// The guide says what is true on this system, and keeps the rest of what it
// always said, sentence by sentence, in its paragraphs.
TEST_F(SmallDialogsTest, HelpTextIsTrueHere)
{
    // HelpText is called without any dialog, so the text does not depend on one being shown.
    const QString text = CHelpDlg::HelpText();
    for (const char* untrue : {"DirectX", "Registry"})
        EXPECT_FALSE(text.contains(untrue)) << untrue;
    for (const char* truth : {"through SDL", "plug one in", "Keyboard:1", "~/.config/ZUMI/", "remembered",
                              "zumi-tower", "Enter on a device", "F2"})
        EXPECT_TRUE(text.contains(truth)) << truth;
    for (const char* kept :
         {"If you have any USB gamepads plugged in, ZUMI will find them and put them in the devices list "
          "(left).",
          "Double-clicking on the device will bring up its button mapping config dialog.",
          "This is where you can map button presses to messages that should be sent to the RCX.",
          "Clicking on a button or direction will allow you to edit the message.",
          "Just click on another message to save you edit.",
          "Once you're done, you can save the config to a file, or just hit OK to return to the main "
          "application",
          "Once you have message mapped to buttons, you can click on the Messages [] check box in order to "
          "see "
          "the messages going through the application.",
          "This log will also help you discover which device is which (if you have several of the same "
          "gamepad "
          "plugged in...)",
          "Under the RC menu, you can change the COM port the application uses.",
          "so it will be defaulted the next time you bring up ZUMI."})
        EXPECT_TRUE(text.contains(kept)) << kept;
    // Line ends only end paragraphs: the box wraps the lines itself.
    const QStringList paragraphs = text.split("\r\n\r\n");
    // Splitting at blank lines must give six paragraphs.
    EXPECT_EQ(paragraphs.size(), 6);
    // The first paragraph is skipped: its title and rule lines end in CR LF, as the opening check
    // requires.
    for (qsizetype i = 1; i < paragraphs.size(); ++i)
        EXPECT_FALSE(paragraphs[i].contains("\r\n")) << paragraphs[i].toStdString();
}

// The box wraps its lines to its width, so nothing needs scrolling sideways.
TEST_F(SmallDialogsTest, HelpBoxWrapsItsLines)
{
    CHelpDlg dlg;
    ASSERT_TRUE(zumi_test::ShowActive(&dlg));
    QPlainTextEdit* box = dlg.findChild<QPlainTextEdit*>();
    ASSERT_NE(box, nullptr);
    // The box stays editable, which the rebuild test relies on when it types into it.
    EXPECT_FALSE(box->isReadOnly());
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // A horizontal scroll range of 0 means no line is wider than the box.
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0);
    // The box shows LF line ends where the stored text has CR LF.
    EXPECT_EQ(box->toPlainText(), QString(dlg.m_strText).replace("\r\n", "\n"));
}

TEST_F(SmallDialogsTest, HelpTextIsRebuiltEachRun)
{
    CHelpDlg dlg;
    ASSERT_TRUE(zumi_test::ShowActive(&dlg));
    const QString first = dlg.m_strText;
    dlg.TextBox()->setFocus();
    // The typing changes only the box's text; showing the dialog again must rebuild it from the
    // original text.
    zumi_test::TypeText(dlg.TextBox(), "scribble");
    dlg.accept();
    ASSERT_TRUE(zumi_test::ShowActive(&dlg));
    EXPECT_EQ(dlg.TextBox()->toPlainText(), QString(first).replace("\r\n", "\n"));
}

TEST_F(SmallDialogsTest, AboutShowsVersionAndLogo)
{
    CAboutDlg dlg;
    ASSERT_TRUE(zumi_test::ShowActive(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "About Quibbex Remote Control");
    EXPECT_EQ(dlg.m_strVersion, "Version 1.51");
    EXPECT_EQ(dlg.VersionLabel()->text(), "Version 1.51");
    const QPixmap logo = dlg.LogoLabel()->pixmap();
    ASSERT_FALSE(logo.isNull());
    // The logo pixmap must exist and measure 92 by 80.
    EXPECT_EQ(logo.size(), QSize(92, 80));

    QStringList texts;
    // QStringList::contains matches whole texts, so each expected string must be a label's entire
    // text.
    for (const QLabel* label : dlg.findChildren<QLabel*>())
        texts << label->text();
    for (const char* expected : {"Quibbex", "Remote Control Application", ZUMI_HOMEPAGE})
        EXPECT_TRUE(texts.contains(expected)) << expected;
}

TEST_F(SmallDialogsTest, AppIconHasEverySize)
{
    const QIcon icon = ZumiAppIcon();
    ASSERT_FALSE(icon.isNull());
    // Each requested size must come back exact; a pixmap smaller than asked means the icon has no
    // image that large.
    for (int size : {16, 32, 48, 64, 128, 256})
        EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size)) << size;
}

} // namespace
