// The status bar at the window's default size: menu hints show whole, and the
// tower pane stays narrow, eliding a long port name in the middle while the
// state stays readable; the full text is in its tooltip.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UiTestSupport.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "support/MessageCapture.h"
#include "ui/MainFrm.h"
#include "ui/StatusPanes.h"

namespace {

// Where QStatusBar draws a temporary message: from 6 pixels in up to 2
// pixels before the first visible permanent pane (or 12 before the end).
int MessageRoom(const QStatusBar* bar, const std::vector<QWidget*>& permanentPanes)
{
    int right = bar->width() - 12;
    int firstX = bar->width();
    for (QWidget* pane : permanentPanes)
        if (pane->isVisible())
            firstX = std::min(firstX, pane->x());
    if (firstX < bar->width())
        right = std::min(right, firstX - 2);
    return right - 6;
}

const char* const LONG_PORT = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        // No input sources, and a link that never opens.
        CServices services = zumi_test::TestServices();
        services.openLink = [](CRCXComm&, std::string) { return false; };
        services.openKeyboard = nullptr;
        services.makeGamepads = nullptr;
        frame = std::make_unique<CMainFrame>(services);
        frame->show(); // at its default size
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return !frame->StartupPending(); }));
        panes = frame->findChild<CStatusPanes*>();
        ShowIndicatorsAsOnADesktop();
    }

    // The lock indicators take room where the desktop can tell the lock
    // keys; offscreen it cannot, so show them as a desktop would.
    void ShowIndicatorsAsOnADesktop()
    {
        for (QLabel* pane :
             {zumi_test::PaneNamed(*frame, "capsPane"), zumi_test::PaneNamed(*frame, "numPane"),
              zumi_test::PaneNamed(*frame, "scrollPane")})
            pane->setVisible(true);
        zumi_test::ProcessEvents();
    }

    void TearDown() override
    {
        frame->close();
        frame.reset();
    }

    std::vector<QWidget*> Permanent() const
    {
        return {zumi_test::PaneNamed(*frame, "linkPane"), zumi_test::PaneNamed(*frame, "capsPane"),
                zumi_test::PaneNamed(*frame, "numPane"), zumi_test::PaneNamed(*frame, "scrollPane")};
    }

    zumi_test::MessageCapture boxes;
    std::unique_ptr<CMainFrame> frame;
    CStatusPanes* panes = nullptr;
};

TEST_F(StatusBarTest, MenuHintsShowWholeAtTheDefaultSize)
{
    QStatusBar* bar = frame->statusBar();
    const QFontMetrics fm(bar->font());
    for (const char* port : {"COM1", "/tmp/rcx-tower", LONG_PORT}) {
        ShowIndicatorsAsOnADesktop();
        panes->ShowLink(port, LinkState::Closed);
        zumi_test::ProcessEvents();
        for (QAction* menu : frame->menuBar()->actions()) {
            for (QAction* item : menu->menu()->actions()) {
                if (item->statusTip().trimmed().isEmpty())
                    continue;
                item->showStatusText(frame.get());
                zumi_test::ProcessEvents();
                ASSERT_EQ(bar->currentMessage(), item->statusTip());
                EXPECT_GE(MessageRoom(bar, Permanent()), fm.horizontalAdvance(item->statusTip()))
                    << port << ": \"" << item->statusTip().toStdString() << "\" in a " << frame->width()
                    << "-pixel window";
            }
        }
        // Once the hint is gone the panes are back.
        bar->clearMessage();
        zumi_test::ProcessEvents();
        EXPECT_TRUE(zumi_test::PaneNamed(*frame, "linkPane")->isVisible()) << port;
        for (QLabel* pane :
             {zumi_test::PaneNamed(*frame, "capsPane"), zumi_test::PaneNamed(*frame, "numPane"),
              zumi_test::PaneNamed(*frame, "scrollPane")})
            EXPECT_EQ(pane->isVisible(), panes->IndicatorsShown()) << port;
    }
}

TEST_F(StatusBarTest, ALongPortNameIsElidedInTheMiddleKeepingTheState)
{
    QLabel* pane = zumi_test::PaneNamed(*frame, "linkPane");
    const int widthBefore = frame->width();
    for (const auto& [linkState, state] : {std::pair<LinkState, std::string>{LinkState::Open, " (on)"},
                                           {LinkState::Closed, " (off)"},
                                           {LinkState::Lost, " (lost)"},
                                           {LinkState::Lent, " (downloading)"}}) {
        panes->ShowLink(LONG_PORT, linkState);
        zumi_test::ProcessEvents();
        const std::string text = pane->text().toStdString();
        EXPECT_LT(pane->text().size(), LinkStateText(LONG_PORT, linkState).size());
        EXPECT_EQ(text.rfind("Tower: /dev/", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - state.size()), state) << text;
        EXPECT_NE(pane->text().indexOf(QChar(0x2026)), -1) << text; // the ellipsis
        EXPECT_EQ(pane->toolTip(), LinkStateText(LONG_PORT, linkState));
        EXPECT_LE(pane->width(), pane->maximumWidth());
        EXPECT_LE(QFontMetrics(pane->font()).horizontalAdvance(pane->text()), pane->contentsRect().width())
            << text;
    }
    EXPECT_EQ(frame->width(), widthBefore) << "the window does not grow for a long name";
}

// A long status message neither hides the tower's state nor is lost: the
// pane shows what fits and the whole text in its tooltip, while the tower
// pane keeps "(on)". A wider window shows the tower's whole name.
TEST_F(StatusBarTest, ALongMessageLeavesTheTowerStateAndShowsWholeInItsTooltip)
{
    const std::string demoPort = "/tmp/zumi-demo.k3Jd9Q/rcx-tower";
    const QString message = QStringLiteral(
        "Could not read /home/someone/robots/mappings/the-keyboard-mapping-of-the-big-robot.cfg for "
        "Keyboard:1: no such file. It starts empty.");
    QLabel* link = zumi_test::PaneNamed(*frame, "linkPane");
    QLabel* pane = zumi_test::PaneNamed(*frame, "messagePane");
    panes->ShowLink(demoPort, LinkState::Open);
    panes->ShowMessage(message);
    zumi_test::ProcessEvents();

    const auto fits = [](const QLabel* label) {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };
    EXPECT_TRUE(link->text().endsWith(QStringLiteral(" (on)"))) << link->text().toStdString();
    EXPECT_TRUE(fits(link)) << link->text().toStdString() << " in " << link->contentsRect().width();
    EXPECT_EQ(link->toolTip(), LinkStateText(demoPort, LinkState::Open));
    EXPECT_EQ(pane->toolTip(), message);
    EXPECT_TRUE(fits(pane)) << pane->text().toStdString() << " in " << pane->contentsRect().width();
    // What shows is the message's beginning, cut with an ellipsis.
    QString shown = pane->text();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    shown.chop(1);
    EXPECT_GE(shown.size(), 10) << "the message pane keeps some room";
    EXPECT_TRUE(message.startsWith(shown)) << shown.toStdString();

    frame->resize(1600, frame->height());
    zumi_test::ProcessEvents();
    EXPECT_EQ(link->text(), LinkStateText(demoPort, LinkState::Open)) << "a wide window shows the whole name";
    EXPECT_TRUE(fits(link));

    frame->resize(frame->minimumWidth(), frame->height());
    zumi_test::ProcessEvents();
    EXPECT_TRUE(link->text().endsWith(QStringLiteral(" (on)"))) << link->text().toStdString();
    EXPECT_TRUE(fits(link)) << link->text().toStdString();
}

TEST_F(StatusBarTest, ShortNamesShowWhole)
{
    for (const char* port : {"COM1", "/tmp/rcx-tower", ""}) {
        panes->ShowLink(port, LinkState::Open);
        EXPECT_EQ(zumi_test::PaneNamed(*frame, "linkPane")->text(), LinkStateText(port, LinkState::Open))
            << port;
        EXPECT_EQ(zumi_test::PaneNamed(*frame, "linkPane")->toolTip(), LinkStateText(port, LinkState::Open))
            << port;
    }
}

} // namespace
