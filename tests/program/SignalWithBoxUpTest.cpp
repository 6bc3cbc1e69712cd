// A termination signal that arrives while a box or a dialog is up: the real
// program, each box brought up the way a user brings it up (real X input on
// an Xvfb of the test's own where a click or a key is needed), then SIGTERM.
// Every run must end with status 0 within a second, through the same close
// as Exit: the settings written and an unsaved mapping named on stderr.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/DevInfo.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Pty.h"
#include "support/TestEnv.h"
#include "support/XServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zumi_test::WidgetLog;

constexpr int SCAN_W = 17;

// How soon the program must have ended after the signal. In an ASan build
// LeakSanitizer scans the heap once the program's own work is done; with
// the X libraries loaded that alone takes over a second, so the bound there
// leaves room for it (its report would still end the run with status 1).
#if defined(__SANITIZE_ADDRESS__)
constexpr long long END_LIMIT_MS = 5000;
#else
constexpr long long END_LIMIT_MS = 1000;
#endif

// Whether `pid` has a handler of its own for `sig` (SigCgt in /proc).
bool Catches(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (sig - 1)) & 1u;
    return false;
}

// Whether this machine lets a child hide the serial ports behind /dev/null
// in a mount namespace of its own.
bool CanMaskSerialPorts()
{
    return std::system("unshare -m true >/dev/null 2>&1") == 0;
}

// A keyboard mapping file: W makes 1, breaks 5.
std::string WriteKeyboardMapping(const std::string& dir)
{
    CDevInfo keyboard;
    keyboard.m_nType = DEVTYPE_KEYBOARD;
    keyboard.m_keyMsg[SCAN_W] = 1;
    keyboard.m_keyMsg[KEY_BREAK_OFFSET + SCAN_W] = 5;
    const std::string path = dir + "/drive.cfg";
    EXPECT_EQ(keyboard.SaveConfig(path), 1);
    return path;
}

struct RunOptions {
    std::vector<std::string> args;
    std::string display;     // empty: offscreen
    std::string config;      // XDG_CONFIG_HOME; empty: a fresh folder
    bool maskSerial = false; // /dev/ttyS* read as /dev/null (a run that may reach COM1)
};

// One run of the real program with its own settings, stderr and widget log.
class Zumi {
public:
    explicit Zumi(const RunOptions& options)
        : m_dir(zumi_test::MakeTempDir("zumi")), m_widgets(m_dir + "/widgets.tsv")
    {
        m_config = options.config.empty() ? m_dir + "/config" : options.config;
        if (options.config.empty())
            ::mkdir(m_config.c_str(), 0700);
        m_stderr = m_dir + "/stderr.txt";
        // The shell only sends stderr to a file, then becomes the program (same pid).
        const std::string redirect = "exec \"$@\" 2>\"$TEST_STDERR_FILE\"";
        std::vector<std::string> argv;
        if (options.maskSerial)
            argv = {
                "unshare",
                "-m",
                "/bin/sh",
                "-c",
                "for d in /dev/ttyS*; do [ -e \"$d\" ] && { mount --bind /dev/null \"$d\" || exit 125; }; "
                "done; " +
                    redirect,
                "sh",
                ZUMI_BIN};
        else
            argv = {"/bin/sh", "-c", redirect, "sh", ZUMI_BIN};
        argv.insert(argv.end(), options.args.begin(), options.args.end());
        zumi_test::ChildOptions child;
        child.out = zumi_test::ChildOutput::Discard;
        child.env = {"XDG_CONFIG_HOME=" + m_config,
                     "TEST_STDERR_FILE=" + m_stderr,
                     "ZUMI_WIDGET_GEOMETRY=" + m_widgets.Path(),
                     "QT_ACCESSIBILITY=0",
                     "NO_AT_BRIDGE=1",
                     "QT_QPA_PLATFORMTHEME=",
                     "QT_STYLE_OVERRIDE=Fusion"};
        if (options.display.empty())
            child.env.push_back("QT_QPA_PLATFORM=offscreen");
        else
            child.env.insert(child.env.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + options.display});
        m_child = std::make_unique<zumi_test::ChildProcess>(argv, child);
        // The shell execs the program: the child's pid is the program's.
        m_pid = m_child->Pid();
    }

    const WidgetLog& Widgets() const { return m_widgets; }
    std::string Stderr() const { return zumi_test::ReadBytes(m_stderr); }
    std::string Settings() const
    {
        return zumi_test::ReadBytes(m_config + "/ZUMI/Quibbex Remote Control.conf");
    }

    // Up: someone catches SIGTERM (the program's handler is in place).
    bool WaitUp() const
    {
        const auto end = Clock::now() + 20s;
        while (Clock::now() < end) {
            if (m_pid > 0 && Catches(m_pid, SIGTERM))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Sends SIGTERM and waits up to 5 s: the status (128 + n for signal n,
    // -1 when it had to be killed) and how long it took.
    int Terminate(std::chrono::milliseconds& took)
    {
        const auto sent = Clock::now();
        m_child->Signal(SIGTERM);
        const int status = m_child->Wait(5s);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        return status;
    }

private:
    std::string m_dir;
    std::string m_config;
    std::string m_stderr;
    WidgetLog m_widgets;
    std::unique_ptr<zumi_test::ChildProcess> m_child;
    pid_t m_pid = -1;
};

// What every case expects once the box is up.
void ExpectQuickCleanEnd(Zumi& zumi, const char* what)
{
    std::chrono::milliseconds took{};
    const int status = zumi.Terminate(took);
    std::printf("%s: status %d after %lld ms\n", what, status, static_cast<long long>(took.count()));
    EXPECT_EQ(status, 0) << what << "\nstderr:\n" << zumi.Stderr();
    EXPECT_LT(took.count(), END_LIMIT_MS) << what;
    // The close ran as for Exit: a missing port setting is written as COM1.
    EXPECT_NE(zumi.Settings().find("Com=COM1"), std::string::npos)
        << what << ": settings '" << zumi.Settings() << "'";
}

// a. The serial set-up fails at start-up ("RCXComms SetCommState()").
TEST(SignalWithBoxUp, SetUpBoxAtStartUp)
{
    RunOptions options;
    options.args = {"--port", "/dev/null"};
    Zumi zumi(options);
    ASSERT_TRUE(zumi.WaitUp()) << zumi.Stderr();
    WidgetLog::Place box;
    ASSERT_TRUE(zumi.Widgets().WaitFor("Error", "QMessageBox", box)) << zumi.Stderr();
    ExpectQuickCleanEnd(zumi, "SetCommState box");
}

// d. The settings folder cannot be made on a first run ("Unable to save the
// settings"). The run goes on to open COM1 after that box; the serial ports
// are hidden from it where the machine allows.
TEST(SignalWithBoxUp, SettingsBoxOnAFirstRun)
{
    const std::string dir = zumi_test::MakeTempDir("no-config");
    const std::string notAFolder = dir + "/file";
    ASSERT_TRUE(zumi_test::WriteBytes(notAFolder, "x"));
    RunOptions options;
    options.config = notAFolder + "/config";
    options.maskSerial = CanMaskSerialPorts();
    Zumi zumi(options);
    ASSERT_TRUE(zumi.WaitUp()) << zumi.Stderr();
    WidgetLog::Place box;
    ASSERT_TRUE(zumi.Widgets().WaitFor("Quibbex Remote Control", "QMessageBox", box)) << zumi.Stderr();
    std::chrono::milliseconds took{};
    const int status = zumi.Terminate(took);
    std::printf("settings box: status %d after %lld ms\n", status, static_cast<long long>(took.count()));
    EXPECT_EQ(status, 0) << zumi.Stderr();
    EXPECT_LT(took.count(), END_LIMIT_MS);
    EXPECT_NE(zumi.Stderr().find("unable to save the settings"), std::string::npos) << zumi.Stderr();
}

// The cases that need a user's clicks and keys: real X input on an Xvfb.
class SignalWithBoxUpOnX : public ::testing::Test {
public:
    static void SetUpTestSuite() { s_x = new zumi_test::XServer; }
    static void TearDownTestSuite()
    {
        delete s_x;
        s_x = nullptr;
    }
    void SetUp() override
    {
        if (!s_x->SkipReason().empty())
            GTEST_SKIP() << s_x->SkipReason();
    }

    // Gives window `id` the keyboard focus.
    static bool Focus(const std::string& id)
    {
        return !id.empty() && s_x->Run({"windowfocus", "--sync", id});
    }
    static bool Click(const WidgetLog::Place& at)
    {
        return s_x->Run(
                   {"mousemove", "--sync", std::to_string(at.CentreX()), std::to_string(at.CentreY())}) &&
               s_x->Run({"click", "1"});
    }
    // Dismisses a box titled `title` other than `except` with Return; its
    // window id, or empty when none came up.
    static std::string Dismiss(const std::string& title, const std::string& except)
    {
        const std::string id = s_x->FindWindow(title, except);
        return Focus(id) && s_x->Run({"key", "Return"}) ? id : std::string();
    }

    static zumi_test::XServer* s_x;
};

zumi_test::XServer* SignalWithBoxUpOnX::s_x = nullptr;

// b. W held in the window, Comms ticked on a port whose set-up fails: the
// box comes up while the keyboard's poll thread sends W's break.
TEST_F(SignalWithBoxUpOnX, SetUpBoxWhileAKeyIsHeld)
{
    const std::string dir = zumi_test::MakeTempDir("held");
    RunOptions options;
    options.args = {"--port", "/dev/null", "--map", "Keyboard=" + WriteKeyboardMapping(dir)};
    options.display = s_x->Display();
    Zumi zumi(options);
    ASSERT_TRUE(zumi.WaitUp()) << zumi.Stderr();
    // The start-up's two boxes: the set-up failed, the port did not open.
    std::string box;
    for (int n = 0; n < 2; ++n) {
        box = Dismiss("Error", box);
        ASSERT_FALSE(box.empty()) << "start-up box " << n << ": " << zumi.Stderr();
    }
    WidgetLog::Place place;
    ASSERT_TRUE(Focus(s_x->FindWindow("QuibbexRC")));
    ASSERT_TRUE(zumi.Widgets().WaitFor("QuibbexRC", "comms", place));
    ASSERT_TRUE(s_x->Run({"keydown", "w"}));
    std::this_thread::sleep_for(200ms);
    const std::size_t mark = zumi.Widgets().Mark();
    ASSERT_TRUE(Click(place));
    WidgetLog::Place boxPlace;
    const bool up = zumi.Widgets().WaitFor("Error", "QMessageBox", boxPlace, mark);
    s_x->Run({"keyup", "w"});
    ASSERT_TRUE(up) << zumi.Stderr();
    std::this_thread::sleep_for(200ms); // the keyboard's poll thread has its break to send by now
    ExpectQuickCleanEnd(zumi, "SetCommState box with W held");
}

// Opens RC > Change Com Port in a run on a pty tower, as a user does.
void OpenChangeComPort(Zumi& zumi, WidgetLog::Place& edit)
{
    ASSERT_TRUE(zumi.WaitUp()) << zumi.Stderr();
    WidgetLog::Place place;
    ASSERT_TRUE(zumi.Widgets().WaitFor("QuibbexRC", "comms", place)) << zumi.Stderr();
    std::this_thread::sleep_for(300ms); // the start-up sequence runs
    ASSERT_TRUE(SignalWithBoxUpOnX::Focus(SignalWithBoxUpOnX::s_x->FindWindow("QuibbexRC")));
    const std::size_t mark = zumi.Widgets().Mark();
    ASSERT_TRUE(SignalWithBoxUpOnX::s_x->Run({"key", "alt+r"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(SignalWithBoxUpOnX::s_x->Run({"key", "Return"}));
    ASSERT_TRUE(zumi.Widgets().WaitFor("Change Comm Port", "QLineEdit", edit, mark)) << zumi.Stderr();
}

// A dialog that is up (no box): it ends as its Cancel.
TEST_F(SignalWithBoxUpOnX, ChangePortDialog)
{
    zumi_test::Pty tower;
    RunOptions options;
    options.args = {"--port", tower.SlavePath()};
    options.display = s_x->Display();
    Zumi zumi(options);
    WidgetLog::Place edit;
    ASSERT_NO_FATAL_FAILURE(OpenChangeComPort(zumi, edit));
    ExpectQuickCleanEnd(zumi, "Change Comm Port dialog");
}

// c. RC > Change Com Port to a path that does not exist: the link's box.
TEST_F(SignalWithBoxUpOnX, ChangePortBox)
{
    zumi_test::Pty tower;
    const std::string missing = zumi_test::MakeTempDir("gone") + "/no-port";
    RunOptions options;
    options.args = {"--port", tower.SlavePath()};
    options.display = s_x->Display();
    Zumi zumi(options);
    WidgetLog::Place place;
    ASSERT_NO_FATAL_FAILURE(OpenChangeComPort(zumi, place));
    std::size_t mark = 0;
    ASSERT_TRUE(Focus(s_x->FindWindow("Change Comm Port")));
    ASSERT_TRUE(Click(place));
    ASSERT_TRUE(s_x->Run({"key", "ctrl+a"}));
    ASSERT_TRUE(s_x->Run({"type", "--delay", "5", missing}));
    ASSERT_TRUE(zumi.Widgets().WaitFor("Change Comm Port", "ok", place, mark));
    mark = zumi.Widgets().Mark();
    ASSERT_TRUE(Click(place));
    WidgetLog::Place box;
    ASSERT_TRUE(zumi.Widgets().WaitFor("Error", "QMessageBox", box, mark)) << zumi.Stderr();
    ExpectQuickCleanEnd(zumi, "change-port box");
}

// e. Exit with a mapping whose file is gone: the question is up.
TEST_F(SignalWithBoxUpOnX, SaveQuestionAtExit)
{
    zumi_test::Pty tower;
    const std::string dir = zumi_test::MakeTempDir("unsaved");
    const std::string mapping = WriteKeyboardMapping(dir);
    RunOptions options;
    options.args = {"--port", tower.SlavePath(), "--map", "Keyboard=" + mapping};
    options.display = s_x->Display();
    Zumi zumi(options);
    ASSERT_TRUE(zumi.WaitUp()) << zumi.Stderr();
    WidgetLog::Place place;
    ASSERT_TRUE(zumi.Widgets().WaitFor("QuibbexRC", "devices:Keyboard:1", place)) << zumi.Stderr();
    // The live mapping can no longer be found on disk: closing would lose it.
    ASSERT_EQ(::unlink(mapping.c_str()), 0);
    ASSERT_TRUE(Focus(s_x->FindWindow("QuibbexRC")));
    const std::size_t mark = zumi.Widgets().Mark();
    ASSERT_TRUE(s_x->Run({"key", "alt+r"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(s_x->Run({"key", "x"}));
    WidgetLog::Place box;
    ASSERT_TRUE(zumi.Widgets().WaitFor("Quibbex Remote Control", "QMessageBox", box, mark)) << zumi.Stderr();
    ExpectQuickCleanEnd(zumi, "save question");
    EXPECT_NE(
        zumi.Stderr().find("zumi: the mapping of Keyboard:1 was not saved: " + mapping + " cannot be read"),
        std::string::npos)
        << zumi.Stderr();
}

} // namespace
