// The main form driven through its real widgets: device list, log, check
// boxes, Load.../Save..., the web button and the layout.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QUrl>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ViewPeer.h"
#include "ZumiInfo.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "support/MessageCapture.h"
#include "support/TestEnv.h"
#include "ui/TolvixView.h"
#include "ui/ViewLayout.h"

namespace {

using zumi_test::ClickWidget;
using zumi_test::MessageCapture;
using zumi_test::ScopedFilePrompt;

// Copies each line's text in row order, so a test can compare the whole list in one expectation;
// an empty list gives an empty vector.
std::vector<std::string> Lines(QListWidget* list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Clicks a check box on its indicator, where a user clicks it (a box without
// text reacts only there, not in the empty rest of its rectangle).
void ClickBox(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    // Lets queued events run, so the view has handled the click before the test reads the box or
    // the logging flag.
    zumi_test::ProcessEvents();
}

// Each test gets a new view whose services only record requests. A double-click therefore opens no
// real Button Mapping dialog, and the web button starts no browser.
class MainViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        // The Button Mapping dialog and the browser record what they were asked for.
        CServices services = zumi_test::TestServices();
        // Only the record's address is kept, so a test can compare it with `&kbd` or `&pad`.
        services.buttonDialog = [this](CDevInfo* d, const CServices&, const auto&) { dialogs.push_back(d); };
        services.openUrl = [this](const QUrl& url) {
            urls.push_back(url);
            // Returning true tells the view the address was opened.
            return true;
        };
        view = std::make_unique<CTolvixView>(services);
        view->resize(440, 260);
        // The form is shown before any test clicks it, because QTest clicks and focus checks act
        // on a visible window.
        zumi_test::ShowActive(view.get());
        // Both records are instance 1, so their lines and log prefixes read "Gamepad:1" and
        // "Keyboard:1".
        pad.m_nType = DEVTYPE_PAD;
        pad.m_strName = "Gamepad";
        pad.m_nInstance = 1;
        kbd.m_nType = DEVTYPE_KEYBOARD;
        kbd.m_strName = "Keyboard";
        kbd.m_nInstance = 1;
    }

    // The current row is the line that Load... and Save... act on.
    void SelectDevice(int row) { zumi_test::DeviceList(*view)->setCurrentRow(row); }

    std::vector<CDevInfo*> dialogs; // the records the Button Mapping dialog opened on
    std::vector<QUrl> urls;         // the addresses the browser was asked to open
    std::unique_ptr<CTolvixView> view;
    // The view is given only the addresses of these records, through DeviceAdded{&pad} and
    // DeviceAdded{&kbd}.
    CDevInfo pad;
    CDevInfo kbd;
};

TEST_F(MainViewTest, DeviceLinesSortWithoutRegardToCaseAndKeepTheirRecords)
{
    // The names differ only in case and instance, to test how the list sorts them.
    CDevInfo zeta, alpha, beta2, beta1;
    zeta.m_strName = "zeta pad";
    zeta.m_nInstance = 1;
    alpha.m_strName = "Alpha";
    alpha.m_nInstance = 3;
    beta2.m_strName = "beta";
    beta2.m_nInstance = 2;
    beta1.m_strName = "BETA";
    beta1.m_nInstance = 1;
    // Announced in an order that is neither sorted nor case-sorted.
    for (CDevInfo* d : {&kbd, &zeta, &beta2, &alpha, &beta1})
        view->Notify(DeviceAdded{d});

    // Each line is "name:instance", and lines are compared without regard to case. "BETA:1" and
    // "beta:2" compare as "beta:1" and "beta:2", so the instance digit decides, even though beta2
    // was announced first.
    EXPECT_EQ(Lines(zumi_test::DeviceList(*view)),
              (std::vector<std::string>{"Alpha:3", "BETA:1", "beta:2", "Keyboard:1", "zeta pad:1"}));
    // DeviceAt maps each sorted row back to the record it was announced with, so sorting moved
    // each record with its own line.
    const CDevInfo* expected[] = {&alpha, &beta1, &beta2, &kbd, &zeta};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(view->DeviceAt(row), expected[row]) << "row " << row;
}

TEST_F(MainViewTest, LoggingOffShowsNothingAndOnShowsEachEvent)
{
    // The expected lines show that slots 8 and 32 are the make and break of one button. The number
    // in parentheses is the value stored in that slot.
    pad.m_padMsg[8] = 7;
    pad.m_padMsg[32] = 9;
    // Logging starts off, so this event adds no line.
    view->Notify(PadEvent{&pad, 8});
    EXPECT_EQ(zumi_test::MessageLog(*view)->count(), 0);

    ClickBox(zumi_test::LoggingBox(*view));
    ASSERT_TRUE(CTolvixViewPeer::IsLogging(*view));
    view->Notify(PadEvent{&pad, 8});
    view->Notify(PadEvent{&pad, 32});
    // `true` makes this a key press. Keyboard lines put the value before "- MAKE", unlike pad
    // lines.
    kbd.m_keyMsg[30] = 5;
    view->Notify(KeyEvent{&kbd, 30, true});
    EXPECT_EQ(Lines(zumi_test::MessageLog(*view)),
              (std::vector<std::string>{"Gamepad:1:Btn 5 MAKE (7)", "Gamepad:1:Btn 5 BREAK (9)",
                                        "Keyboard:1: A (5) - MAKE"}));

    // A second click turns logging off. The three lines already shown stay, and later events add
    // nothing.
    ClickBox(zumi_test::LoggingBox(*view));
    EXPECT_FALSE(CTolvixViewPeer::IsLogging(*view));
    view->Notify(PadEvent{&pad, 8});
    EXPECT_EQ(zumi_test::MessageLog(*view)->count(), 3);
}

TEST_F(MainViewTest, LogKeeps201LinesAndThe202ndEmptiesIt)
{
    ClickBox(zumi_test::LoggingBox(*view));
    // 201 events cycle through slots 0 to 47. This fills the log to one short of the point where
    // it empties.
    for (int i = 0; i < 201; ++i)
        view->Notify(PadEvent{&pad, i % 48});
    ASSERT_EQ(zumi_test::MessageLog(*view)->count(), 201);
    pad.m_padMsg[0] = 42;
    // The 202nd event empties the log and then adds itself, leaving one line. Slot 0 reads "Up"
    // with its value 42.
    view->Notify(PadEvent{&pad, 0});
    EXPECT_EQ(Lines(zumi_test::MessageLog(*view)), (std::vector<std::string>{"Gamepad:1:Up (42)"}));
}

TEST_F(MainViewTest, LogScrollsToTheNewestLine)
{
    ClickBox(zumi_test::LoggingBox(*view));
    // 150 identical lines are far more than the 260-pixel-high form can show at once.
    for (int i = 0; i < 150; ++i)
        view->Notify(PadEvent{&pad, 4});
    // Scrolling happens through queued events, so they must run before item rectangles are
    // measured.
    zumi_test::ProcessEvents();
    QListWidget* log = zumi_test::MessageLog(*view);
    // The newest line lies inside the viewport and the first line does not, so the list was
    // scrolled to the bottom.
    const QRect last = log->visualItemRect(log->item(log->count() - 1));
    EXPECT_TRUE(log->viewport()->rect().intersects(last));
    EXPECT_FALSE(log->viewport()->rect().intersects(log->visualItemRect(log->item(0))));
}

TEST_F(MainViewTest, ClearEmptiesTheLogAndKeepsLogging)
{
    ClickBox(zumi_test::LoggingBox(*view));
    view->Notify(PadEvent{&pad, 0});
    // Clearing empties only the list; neither the box nor the logging flag changes.
    view->OnClearMessages();
    EXPECT_EQ(zumi_test::MessageLog(*view)->count(), 0);
    EXPECT_TRUE(zumi_test::LoggingBox(*view)->isChecked());
    view->Notify(PadEvent{&pad, 1});
    EXPECT_EQ(zumi_test::MessageLog(*view)->count(), 1);
}

TEST_F(MainViewTest, InitialUpdateUnchecksTheBoxButLoggingGoesOn)
{
    ClickBox(zumi_test::LoggingBox(*view));
    // OnInitialUpdate unchecks the box but leaves the logging flag as it was. For a while, the box
    // and the flag disagree.
    view->OnInitialUpdate();
    EXPECT_FALSE(zumi_test::LoggingBox(*view)->isChecked());
    // The flag is still on, so this event is logged even though the box shows unchecked.
    view->Notify(PadEvent{&pad, 0});
    EXPECT_EQ(zumi_test::MessageLog(*view)->count(), 1);
    // One click checks the box and logging stays on; the next switches it off.
    ClickBox(zumi_test::LoggingBox(*view));
    EXPECT_TRUE(CTolvixViewPeer::IsLogging(*view));
    ClickBox(zumi_test::LoggingBox(*view));
    EXPECT_FALSE(CTolvixViewPeer::IsLogging(*view));
}

TEST_F(MainViewTest, CommsClickAsksTheFrameAndItsReportDoesNotEcho)
{
    // The spy records the argument of each commsRequested emission.
    QSignalSpy requests(view.get(), &CTolvixView::commsRequested);
    ClickBox(zumi_test::CommsBox(*view));
    ASSERT_EQ(requests.count(), 1);
    // A click that checks the box asks for 1.
    EXPECT_EQ(requests.at(0).at(0).toInt(), 1);
    ClickBox(zumi_test::CommsBox(*view));
    ASSERT_EQ(requests.count(), 2);
    // A click that unchecks it asks for 0.
    EXPECT_EQ(requests.at(1).at(0).toInt(), 0);

    // The frame's report sets the box, and nothing goes back.
    view->Notify(CommsState{true});
    // The frame's report sets the box directly.
    EXPECT_TRUE(zumi_test::CommsBox(*view)->isChecked());
    view->Notify(CommsState{false});
    EXPECT_FALSE(zumi_test::CommsBox(*view)->isChecked());
    view->Notify(CommsState{true});
    EXPECT_TRUE(zumi_test::CommsBox(*view)->isChecked());
    // The count is still 2, so setting the box from a report sent no request back to the frame.
    EXPECT_EQ(requests.count(), 2);
}

// The layout rule at 300 by 200 (smaller than the form allows on a desktop
// with a wide font), and the form's controls where the rule puts them.
TEST_F(MainViewTest, LayoutAt300By200)
{
    // ComputeViewLayout depends only on width and height. The numbers here and at 301 by 151
    // agree: lists start 24 down and end 50 above the bottom (200-50=150). The button row sits 22
    // above the bottom (178). The log starts 10 past half the width (150+10=160), and the web
    // button starts 130 in from the right edge (300-130=170).
    const ViewLayout l = ComputeViewLayout(300, 200);
    EXPECT_EQ(l.devices, QRect(14, 24, 130, 150));
    EXPECT_EQ(l.log, QRect(160, 24, 130, 150));
    EXPECT_EQ(l.messagesCheck, QRect(210, 7, 130, 14));
    EXPECT_EQ(l.messagesLabel, QRect(160, 7, 200, 14));
    EXPECT_EQ(l.load, QRect(14, 178, 50, 18));
    EXPECT_EQ(l.save, QRect(75, 178, 50, 18));
    EXPECT_EQ(l.web, QRect(170, 178, 120, 18));

    // The size is at least the form's minimum, plus an offset of 41 by 17. This places the
    // controls at a size other than the rule's 300 by 200 example.
    const QSize size = view->minimumSize().expandedTo(QSize(300, 200)) + QSize(41, 17);
    view->resize(size);
    zumi_test::ProcessEvents();
    // If the window did not take this exact size, the geometry checks below would measure
    // something else.
    ASSERT_EQ(view->size(), size);
    // The controls must sit where the rule puts them for the size the window really has.
    const ViewLayout at = ComputeViewLayout(size.width(), size.height());
    EXPECT_EQ(zumi_test::DeviceList(*view)->geometry(), at.devices);
    EXPECT_EQ(zumi_test::MessageLog(*view)->geometry(), at.log);
    EXPECT_EQ(zumi_test::LoggingBox(*view)->geometry(), at.messagesCheck);
    EXPECT_EQ(zumi_test::MessagesLabel(*view)->geometry(), at.messagesLabel);
    EXPECT_EQ(zumi_test::LoadButton(*view)->geometry(), at.load);
    EXPECT_EQ(zumi_test::SaveButton(*view)->geometry(), at.save);
    EXPECT_EQ(zumi_test::WebButton(*view)->geometry(), at.web);
}

TEST_F(MainViewTest, LayoutHalvesOddWidthsTowardZero)
{
    // The peer applies the layout for 301 by 151 without resizing the window.
    CTolvixViewPeer::Layout(*view, 301, 151);
    // Half of 301 rounds down to 150, so the widths and the log's x match the 300-wide case.
    // Height is 151-50=101.
    EXPECT_EQ(zumi_test::DeviceList(*view)->geometry(), QRect(14, 24, 130, 101));
    EXPECT_EQ(zumi_test::MessageLog(*view)->geometry(), QRect(160, 24, 130, 101));
    // The web button tracks the right edge, 301-130=171, and the button row is at 151-22=129.
    EXPECT_EQ(zumi_test::WebButton(*view)->geometry(), QRect(171, 129, 120, 18));
}

TEST_F(MainViewTest, LoggingBoxStaysClickableUnderTheWideLabel)
{
    view->resize(view->FormSize());
    zumi_test::ProcessEvents();
    // The label's rectangle covers the box; a click on the box must still reach it.
    ASSERT_TRUE(
        zumi_test::MessagesLabel(*view)->geometry().intersects(zumi_test::LoggingBox(*view)->geometry()));
    // The point is 6 pixels in and halfway down the 14-pixel-high box, where its indicator is.
    const QPoint inBox = zumi_test::LoggingBox(*view)->geometry().topLeft() + QPoint(6, 7);
    // childAt returns the topmost child at the point. If the label were stacked above the box, the
    // label would come back instead.
    QWidget* hit = view->childAt(inBox);
    // On failure, the message names the class of whatever widget was hit.
    EXPECT_EQ(hit, zumi_test::LoggingBox(*view)) << (hit ? hit->metaObject()->className() : "none");
}

TEST_F(MainViewTest, DoubleClickOpensTheDialogForThatLine)
{
    CDevInfo other;
    other.m_strName = "Another";
    other.m_nInstance = 1;
    view->Notify(DeviceAdded{&kbd});
    view->Notify(DeviceAdded{&other});
    // This is a read-only alias for the fixture's record of dialog requests.
    const std::vector<CDevInfo*>& opened = dialogs;

    zumi_test::DeviceList(*view)->clearSelection();
    view->OnDblclkDevices(); // nothing selected: nothing opens
    EXPECT_TRUE(opened.empty());

    QListWidget* list = zumi_test::DeviceList(*view);
    const QRect rect = list->visualItemRect(list->item(1));
    // A single click selects the line first, then a double-click follows, as a user would do.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    zumi_test::ProcessEvents();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], &kbd); // "Another:1" sorts first, "Keyboard:1" second
}

TEST_F(MainViewTest, LoadReportsBadAndMissingFilesAsErrors)
{
    view->Notify(DeviceAdded{&pad});
    const std::string dir = zumi_test::MakeTempDir("load");
    const std::string bad = dir + "/bad.cfg";
    // The file exists but does not hold a mapping.
    std::ofstream(bad) << "NOT ZUMI\n";
    // This value is set after the device was listed, so a load that overwrote the mapping would
    // change it.
    pad.m_padMsg[5] = 77;

    MessageCapture boxes;
    {
        // The prompt answers this path to each file prompt in its scope and records which kind of
        // prompt was asked.
        ScopedFilePrompt prompt({QString::fromStdString(bad)});
        zumi_test::DeviceList(*view)->clearSelection();
        ClickWidget(zumi_test::LoadButton(*view)); // no selection: no prompt, no box
        EXPECT_TRUE(prompt.Kinds().empty());
        SelectDevice(0);
        ClickWidget(zumi_test::LoadButton(*view));
        ASSERT_EQ(prompt.Kinds().size(), 1u);
        // Load asks an Open prompt.
        EXPECT_EQ(prompt.Kinds()[0], FilePromptKind::Open);
    }
    {
        // The path names a file that does not exist in the new temporary folder.
        ScopedFilePrompt prompt({QString::fromStdString(dir + "/missing.cfg")});
        ClickWidget(zumi_test::LoadButton(*view));
    }
    // The first line as it always was; the second says why, as --map does.
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<MessageCapture::Box>{
                  {"Invalid configuration file\n" + bad + ": it is not a gamepad mapping file.", "Error"},
                  {"Unable to open file\n" + dir + "/missing.cfg: no such file.", "Error"}}));
    // A failed load keeps the live mapping.
    EXPECT_EQ(pad.m_padMsg[5], 77);
}

TEST_F(MainViewTest, SaveWritesTheSelectedDeviceAndReportsFailure)
{
    view->Notify(DeviceAdded{&pad});
    SelectDevice(0);
    pad.m_padMsg[5] = 77;
    const std::string dir = zumi_test::MakeTempDir("save");
    MessageCapture boxes;
    {
        ScopedFilePrompt prompt({QString::fromStdString(dir + "/pad.cfg")});
        ClickWidget(zumi_test::SaveButton(*view));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    CDevInfo back;
    // A fresh record of the same type reads the file back. LoadConfig returns 1 when the load
    // succeeds.
    back.m_nType = DEVTYPE_PAD;
    ASSERT_EQ(back.LoadConfig(dir + "/pad.cfg"), 1);
    EXPECT_EQ(back.m_padMsg[5], 77);

    {
        // The folders in this path do not exist, so the save cannot create the file.
        ScopedFilePrompt prompt({QString::fromStdString(dir + "/no/such/folder/pad.cfg")});
        ClickWidget(zumi_test::SaveButton(*view));
    }
    // Only the failed save made a box. Its title is the application name, while load errors use
    // "Error".
    EXPECT_EQ(boxes.Boxes(),
              (std::vector<MessageCapture::Box>{{"Unable to save config file", ZUMI_APP_NAME}}));
}

TEST_F(MainViewTest, CancelledPromptsDoNothing)
{
    view->Notify(DeviceAdded{&pad});
    SelectDevice(0);
    MessageCapture boxes;
    // An empty answer is a cancelled prompt.
    ScopedFilePrompt prompt; // answers "" (cancel)
    ClickWidget(zumi_test::LoadButton(*view));
    ClickWidget(zumi_test::SaveButton(*view));
    // Both buttons did prompt, so cancelling happens after the prompt, and nothing follows it.
    EXPECT_EQ(prompt.Kinds().size(), 2u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainViewTest, WebButtonOpensTheSiteAndGivesUpTheFocus)
{
    // The focus starts on the button, so the test can show that the click moves it away.
    zumi_test::WebButton(*view)->setFocus();
    ClickWidget(zumi_test::WebButton(*view));
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], QUrl(QStringLiteral(ZUMI_HOMEPAGE)));
    // The '&' mnemonic markers are dropped before comparing the caption with the address.
    const QString caption = zumi_test::WebButton(*view)->text().remove(QLatin1Char('&'));
    // The caption is part of the address and contains its host.
    EXPECT_TRUE(QStringLiteral(ZUMI_HOMEPAGE).contains(caption));
    EXPECT_TRUE(caption.contains(QUrl(QStringLiteral(ZUMI_HOMEPAGE)).host()));
    // Away from the button, to the device list (a visible control).
    EXPECT_FALSE(zumi_test::WebButton(*view)->hasFocus());
    EXPECT_TRUE(zumi_test::DeviceList(*view)->hasFocus());
}

TEST(DefaultServicesTest, TheWebOpenerHandsTheAddressToTheDesktop)
{
    zumi_test::TestApp();
    // QDesktopServices hands the address to a registered handler's slot
    // instead of the browser; a text browser's setSource(QUrl) slot records it.
    QTextBrowser catcher;
    QSignalSpy opened(&catcher, &QTextBrowser::sourceChanged);
    const QUrl homepage(QStringLiteral(ZUMI_HOMEPAGE));
    // For this scheme, QDesktopServices::openUrl calls catcher's setSource instead of starting a
    // browser.
    QDesktopServices::setUrlHandler(homepage.scheme(), &catcher, "setSource");
    EXPECT_TRUE(DefaultServices().openUrl(homepage));
    // The handler is removed before any ASSERT can return early, so no later test has its
    // addresses routed to a destroyed widget.
    QDesktopServices::unsetUrlHandler(homepage.scheme());
    ASSERT_EQ(opened.count(), 1);
    // The address reaches the handler unchanged.
    EXPECT_EQ(opened.at(0).at(0).toUrl(), homepage);
}

} // namespace
