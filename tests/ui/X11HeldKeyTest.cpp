// test-labels: threads
// Held keys on a real X server: the real main window on the xcb platform, in
// an Xvfb of the test's own, gets real XTEST key events (xdotool), and its
// keyboard input sends through a pty tower. The X server auto-repeats a held
// key; however busy the machine, a hold must reach the tower as one make and
// one break, and a key that was already down when the window became active
// must send nothing until it is pressed again.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "common/SharedBytes.h"
#include "input/KeyboardInput.h"
#include "link/RCXFrame.h"
#include "model/DevInfo.h"
#include "platform/KeyboardState.h"
#include "support/ChildProcess.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/XServer.h"
#include "ui/KeyFeeder.h"
#include "ui/MainFrm.h"

// Last: its macros (None, Bool, False) would break the Qt headers.
#if __has_include(<X11/Xlib.h>)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#define ZUMI_TEST_HAVE_XLIB 1
#endif

namespace {

using namespace std::chrono_literals;

constexpr int SCAN_W = 17; // the keyboard numbering of W
constexpr std::uint8_t W_MAKE = 21;
constexpr std::uint8_t W_BREAK = 22;

using zumi_test::ChildOptions;
using zumi_test::ChildOutput;
using zumi_test::ChildProcess;
using zumi_test::OnPath;

// Runs `argv` to its end; returns whether it exited with status 0.
bool Run(const std::vector<std::string>& argv)
{
    ChildOptions options;
    options.out = ChildOutput::Inherit;
    return ChildProcess(argv, options).Wait(30s) == 0;
}

// Two processes that spin for as long as they live, loading both cores.
class BusyLoops {
public:
    BusyLoops()
    {
        ChildOptions options;
        options.out = ChildOutput::Inherit;
        for (auto& loop : m_loops)
            loop = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"}, options);
    }

private:
    std::unique_ptr<ChildProcess> m_loops[2]; // killed as they go
};

// Real key events through the XTEST extension.
bool KeyDown(const char* key)
{
    return Run({"xdotool", "keydown", key});
}
bool KeyUp(const char* key)
{
    return Run({"xdotool", "keyup", key});
}

struct Counts {
    int makes = 0;
    int breaks = 0;
    int others = 0;
    std::string sequence; // M and B in arrival order
};

Counts CountFrames(const std::vector<std::uint8_t>& bytes)
{
    Counts counts;
    CRCXFrameDecoder decoder;
    for (const RCXFrameEvent& frame : decoder.Feed(bytes)) {
        if (frame.good && frame.Message() == W_MAKE) {
            ++counts.makes;
            counts.sequence += 'M';
        } else if (frame.good && frame.Message() == W_BREAK) {
            ++counts.breaks;
            counts.sequence += 'B';
        } else {
            ++counts.others;
        }
    }
    counts.others += static_cast<int>(decoder.SkippedBytes());
    return counts;
}

class X11HeldKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One server for the test program; the application object is made on it.
        if (!OnPath("Xvfb") || !OnPath("xdotool"))
            return;
        s_server = std::make_unique<zumi_test::XServer>();
        if (s_server->Display().empty())
            return;
        setenv("DISPLAY", s_server->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        zumi_test::TestApp();
    }

    void SetUp() override
    {
#ifdef __SANITIZE_THREAD__
        // Qt's xcb platform hands data between threads of its own (the xcb
        // event reader, the accessibility bridge's D-Bus connection) in the
        // uninstrumented Qt libraries, which the sanitizer reports as races.
        // The poll threads behind the window run under it in EndToEndTest.
        GTEST_SKIP() << "the xcb platform's own threads are invisible to ThreadSanitizer";
#endif
#ifndef ZUMI_TEST_HAVE_XLIB
        GTEST_SKIP() << "built without the Xlib headers";
#else
        ASSERT_TRUE(OnPath("Xvfb") && OnPath("xdotool"))
            << "Xvfb and xdotool are needed (scripts/install-deps)";
        ASSERT_TRUE(s_server != nullptr && !s_server->Display().empty()) << "Xvfb did not start";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(s_server->Display().c_str());
        ASSERT_NE(m_display, nullptr);

        SystemKeyboard().ReleaseAll();
        frame = std::make_unique<CMainFrame>(zumi_test::TestServices());
        frame->SetPortOverride(tower.SlavePath());
        frame->show();
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return !frame->StartupPending(); }, 10s));
        ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
        ASSERT_NE(frame->KeyboardInput(), nullptr);
        CDevInfo* kbd = zumi_test::DeviceOnLine(*frame->GetActiveView(), QStringLiteral("Keyboard:1"));
        StoreShared(kbd->m_keyMsg[SCAN_W], W_MAKE);
        StoreShared(kbd->m_keyMsg[KEY_BREAK_OFFSET + SCAN_W], W_BREAK);
#endif
    }

    void TearDown() override
    {
        if (frame) {
            frame->close();
            frame.reset();
        }
#ifdef ZUMI_TEST_HAVE_XLIB
        if (m_display != nullptr)
            XCloseDisplay(m_display);
#endif
        SystemKeyboard().ReleaseAll();
    }

#ifdef ZUMI_TEST_HAVE_XLIB
    // Gives the keyboard focus to the main window (true) or to nobody
    // (false), as a second X client, and waits until Qt has seen it.
    bool Focus(bool ours)
    {
        const Window target = ours ? static_cast<Window>(frame->winId()) : None;
        XSetInputFocus(m_display, target, RevertToNone, CurrentTime);
        XSync(m_display, False);
        return zumi_test::PumpUntil([&] { return frame->isActiveWindow() == ours; }, 5s);
    }
#endif

    void HoldAcrossActivation(const char* label);

    // Runs the GUI event loop, as the program does, while `steps` runs on a
    // thread of its own; then lets the last edges reach the tower and
    // returns what arrived there. `ok` tells whether every step worked.
    Counts RunWhile(const std::function<bool()>& steps, bool& ok)
    {
        QEventLoop loop;
        std::atomic<bool> result{false};
        std::thread driver([&] {
            result = steps();
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        driver.join();
        QTimer::singleShot(300, &loop, [&loop] { loop.quit(); });
        loop.exec();
        ok = result;
        return CountFrames(tower.ReadAll(50ms));
    }

    // The application object keeps its connection to the end of the
    // program, so the server is ended at exit (and, -terminate, when the
    // program dies and its connection drops).
    static std::unique_ptr<zumi_test::XServer> s_server;
    zumi_test::Pty tower;
    zumi_test::MessageCapture boxes;
    std::unique_ptr<CMainFrame> frame;
#ifdef ZUMI_TEST_HAVE_XLIB
    ::Display* m_display = nullptr;
#endif
};

std::unique_ptr<zumi_test::XServer> X11HeldKeyTest::s_server;

#ifdef ZUMI_TEST_HAVE_XLIB

TEST_F(X11HeldKeyTest, TenLongHoldsUnderLoadGiveTenMakesAndTenBreaks)
{
    // The server sends repeats as presses only, so no release is held back.
    auto* feeder = frame->findChild<CKeyFeeder*>();
    ASSERT_NE(feeder, nullptr);
    EXPECT_FALSE(feeder->JoinsRepeatPairs()) << "the server refused detectable auto-repeat";
    ASSERT_TRUE(Focus(true));
    constexpr int HOLDS = 10;
    BusyLoops load;
    bool ok = false;
    const Counts counts = RunWhile(
        [] {
            for (int i = 0; i < HOLDS; ++i) {
                if (!KeyDown("w"))
                    return false;
                std::this_thread::sleep_for(2s); // well past the server's repeat delay
                if (!KeyUp("w"))
                    return false;
                std::this_thread::sleep_for(200ms);
            }
            return true;
        },
        ok);
    ASSERT_TRUE(ok) << "xdotool failed";
    std::printf("ten 2 s holds of W under load: %d makes, %d breaks (%s)\n", counts.makes, counts.breaks,
                counts.sequence.c_str());
    EXPECT_EQ(counts.makes, HOLDS);
    EXPECT_EQ(counts.breaks, HOLDS);
    EXPECT_EQ(counts.others, 0);
}

// W goes down while no window has the focus and is still held, repeating,
// when the window becomes active, and for a while after; it sends nothing.
// Pressed again, it works as usual.
void X11HeldKeyTest::HoldAcrossActivation(const char* label)
{
    ASSERT_TRUE(Focus(false));
    BusyLoops load;
    bool ok = false;
    Counts counts = RunWhile(
        [this] {
            if (!KeyDown("w"))
                return false;
            std::this_thread::sleep_for(1s);
            bool focused = false;
            QMetaObject::invokeMethod(
                frame.get(),
                [&] {
                    XSetInputFocus(m_display, static_cast<Window>(frame->winId()), RevertToNone, CurrentTime);
                    XSync(m_display, False);
                    focused = true;
                },
                Qt::BlockingQueuedConnection);
            std::this_thread::sleep_for(2s);
            return KeyUp("w") && focused;
        },
        ok);
    ASSERT_TRUE(ok) << "xdotool failed";
    EXPECT_TRUE(frame->isActiveWindow());
    std::printf("W held across activation, %s: %d makes, %d breaks (%s)\n", label, counts.makes,
                counts.breaks, counts.sequence.c_str());
    EXPECT_EQ(counts.makes, 0);
    EXPECT_EQ(counts.breaks, 0);
    EXPECT_EQ(counts.others, 0);

    counts = RunWhile(
        [] {
            if (!KeyDown("w"))
                return false;
            std::this_thread::sleep_for(300ms);
            return KeyUp("w");
        },
        ok);
    ASSERT_TRUE(ok) << "xdotool failed";
    EXPECT_EQ(counts.sequence, "MB");
}

TEST_F(X11HeldKeyTest, KeyHeldBeforeActivationSendsNothingUntilPressedAgain)
{
    HoldAcrossActivation("detectable auto-repeat");
}

// As on a server without detectable auto-repeat: each repeat is a release
// and a press with one timestamp, which the feeder joins.
TEST_F(X11HeldKeyTest, KeyHeldBeforeActivationSendsNothingUntilPressedAgainWithRepeatPairs)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    Bool supported = False;
    // Returns the flag's new value.
    ASSERT_FALSE(XkbSetDetectableAutoRepeat(x11->display(), False, &supported));
    ASSERT_TRUE(supported);
    auto* feeder = frame->findChild<CKeyFeeder*>();
    ASSERT_NE(feeder, nullptr);
    feeder->SetJoinRepeatPairs(true);
    HoldAcrossActivation("repeat pairs");
    XkbSetDetectableAutoRepeat(x11->display(), True, &supported);
}

#endif

} // namespace
