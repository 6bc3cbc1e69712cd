// Boxes shown while the window starts belong to the main window: they come
// up over it even before the desktop has made it the active window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "common/UserMessage.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "ui/MainFrm.h"
#include "ui/MessageBoxHandler.h"

namespace {

// The real box handler while alive; the previous one afterwards.
class RealBoxes {
public:
    RealBoxes()
    {
        m_previous = SetUserMessageHandler(nullptr);
        InstallMessageBoxHandler();
    }
    ~RealBoxes() { SetUserMessageHandler(std::move(m_previous)); }

private:
    UserMessageHandler m_previous;
};

struct SeenBox {
    std::string text;
    QWidget* parent = nullptr;
};

TEST(StartupBoxesTest, APortErrorAtStartComesUpOverTheMainWindow)
{
    zumi_test::TestApp();
    RealBoxes real;
    // No input sources, and a link that never opens.
    CServices services = zumi_test::TestServices();
    services.openLink = [](CRCXComm&, std::string) { return false; };
    services.openKeyboard = nullptr;
    services.makeGamepads = nullptr;
    CMainFrame frame(services);
    frame.SetPortOverride(std::string("COM3"));
    // As on a desktop whose window manager has not activated the new window yet.
    frame.setAttribute(Qt::WA_ShowWithoutActivating);
    // Answers every box that comes up with OK, noting its text and parent window.
    std::vector<SeenBox> seen;
    auto* answer = new QTimer(&frame);
    QObject::connect(answer, &QTimer::timeout, [&seen] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen.push_back({box->text().toStdString(), box->parentWidget()});
            box->accept();
        }
    });
    answer->start(5);
    frame.show();
    ASSERT_TRUE(zumi_test::PumpUntil([&] { return !frame.StartupPending() && !seen.empty(); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text.rfind("Unable to open communication port COM3", 0), 0u) << seen[0].text;
    EXPECT_EQ(seen[0].parent, &frame);
    answer->stop();
    frame.close();
}

} // namespace
