// Boxes shown while the window starts belong to the main window: they come
// up over it even before the desktop has made it the active window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <QSettings>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "common/MyError.h"
#include "common/UserMessage.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/GamepadSystem.h"
#include "support/Files.h"
#include "support/TestEnv.h"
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

// The icon says what the box is, whatever its caption: a failure captioned
// with the application's name is an error, a setting that is not kept a warning.
TEST(StartupBoxesTest, TheIconComesFromWhatTheBoxIs)
{
    zumi_test::TestApp();
    const std::string notAFolder = zumi_test::MakeTempDir("settings") + "/file";
    ASSERT_TRUE(zumi_test::WriteBytes(notAFolder, "x"));
    struct Case {
        const char* what;
        bool unwritableSettings;
        bool padsFail;
        std::string caption;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {"an input source cannot start", false, true, ZUMI_APP_NAME, QMessageBox::Critical},
        {"the settings cannot be written", true, false, ZUMI_APP_NAME, QMessageBox::Warning},
    };
    for (const Case& c : cases) {
        RealBoxes real;
        CServices services = zumi_test::TestServices();
        services.openLink = [](CRCXComm&, std::string) { return true; };
        services.openKeyboard = nullptr;
        services.makeGamepads = nullptr;
        if (c.padsFail)
            services.makeGamepads = []() -> std::unique_ptr<IGamepadSystem> {
                throw CMyError("Unable to create DirectInput");
            };
        if (c.unwritableSettings)
            services.openSettings = [&] {
                return std::make_unique<QSettings>(QString::fromStdString(notAFolder + "/zumi.conf"),
                                                   QSettings::IniFormat);
            };
        CMainFrame frame(services);
        std::vector<std::pair<std::string, QMessageBox::Icon>> seen;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&seen] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.emplace_back(box->windowTitle().toStdString(), box->icon());
                box->accept();
            }
        });
        answer.start(5);
        frame.show();
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return !frame.StartupPending() && !seen.empty(); })) << c.what;
        zumi_test::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        ASSERT_EQ(seen.size(), 1u) << c.what;
        EXPECT_EQ(seen[0].first, c.caption) << c.what;
        EXPECT_EQ(seen[0].second, c.icon) << c.what;
        answer.stop();
        frame.close();
    }
}

} // namespace
