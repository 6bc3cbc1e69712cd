// test-labels: threads
// The command line: options, Qt's own options, the file argument, and
// --port reaching the window without touching the stored setting.
#include <gtest/gtest.h>

#include <QSettings>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "link/RCXComm.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "ui/MainFrm.h"
#include "ui/Tolvix.h"

namespace {

// One parse expectation. port is nullopt when no --port was given, which is distinct from an
// explicit empty name. file is "" when there is no file argument.
struct ParseCase {
    std::vector<const char*> args;
    CommandLine::Action action;
    std::optional<std::string> port;
    const char* file;
};

// Puts "zumi" first as the program name, since ParseCommandLine is handed the whole argument list,
// program name included.
QStringList Args(const std::vector<const char*>& args)
{
    QStringList list{QStringLiteral("zumi")};
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return list;
}

TEST(CommandLineTest, ParsesOptionsFilesAndQtOptions)
{
    // Edge cases in this table: "--port" followed by "" gives an empty port rather than none, and
    // "--" ends the options, so "--port" becomes the file. Qt's "-platform offscreen" and
    // "-reverse" are accepted and take no file slot. "-platform" without a value, "--port" without
    // a value, and a second file are all errors.
    const ParseCase cases[] = {
        {{}, CommandLine::Action::Run, std::nullopt, ""},
        {{"--help"}, CommandLine::Action::Help, std::nullopt, ""},
        {{"-h"}, CommandLine::Action::Help, std::nullopt, ""},
        {{"--version"}, CommandLine::Action::Version, std::nullopt, ""},
        {{"--port", "/dev/pts/7"}, CommandLine::Action::Run, "/dev/pts/7", ""},
        {{"--port=COM2"}, CommandLine::Action::Run, "COM2", ""},
        {{"--port", ""}, CommandLine::Action::Run, "", ""},
        {{"drive.cfg"}, CommandLine::Action::Run, std::nullopt, "drive.cfg"},
        {{"--port", "USB1", "drive.cfg"}, CommandLine::Action::Run, "USB1", "drive.cfg"},
        {{"-platform", "offscreen", "drive.cfg"}, CommandLine::Action::Run, std::nullopt, "drive.cfg"},
        {{"-reverse"}, CommandLine::Action::Run, std::nullopt, ""},
        {{"--", "--port"}, CommandLine::Action::Run, std::nullopt, "--port"},
        {{"--no-such-option"}, CommandLine::Action::Error, std::nullopt, ""},
        {{"-x"}, CommandLine::Action::Error, std::nullopt, ""},
        {{"--port"}, CommandLine::Action::Error, std::nullopt, ""},
        {{"a.cfg", "b.cfg"}, CommandLine::Action::Error, std::nullopt, ""},
        {{"-platform"}, CommandLine::Action::Error, std::nullopt, ""},
    };
    for (const ParseCase& c : cases) {
        const QStringList args = Args(c.args);
        const CommandLine result = ParseCommandLine(args);
        EXPECT_EQ(result.action, c.action) << args.join(' ').toStdString();
        // Port and file are checked only for Run; for Help, Version and Error the test sets no
        // expectation on them.
        if (c.action == CommandLine::Action::Run) {
            EXPECT_EQ(result.port, c.port) << args.join(' ').toStdString();
            EXPECT_EQ(result.file, QString::fromUtf8(c.file)) << args.join(' ').toStdString();
        }
        // Every error result must carry text for the user.
        if (c.action == CommandLine::Action::Error) {
            EXPECT_FALSE(result.error.isEmpty()) << args.join(' ').toStdString();
        }
    }
}

// --map splits at the first '=' only, so "Logitech Dual Action:2=/x/b=c.cfg" gives the device
// "Logitech Dual Action:2" and the file "/x/b=c.cfg". Repeated maps keep their command-line order.
// A missing '=' or an empty side is refused.
TEST(CommandLineTest, MapTakesDeviceAndFileInOrderAndRefusesAHalf)
{
    struct Case {
        std::vector<const char*> args;
        std::vector<std::pair<const char*, const char*>> maps; // empty with an error
        bool error;
    };
    const Case cases[] = {
        {{"--map", "Keyboard=examples/drive-keyboard.cfg"},
         {{"Keyboard", "examples/drive-keyboard.cfg"}},
         false},
        {{"--map=Keyboard:1=a.cfg", "--map", "Logitech Dual Action:2=/x/b=c.cfg"},
         {{"Keyboard:1", "a.cfg"}, {"Logitech Dual Action:2", "/x/b=c.cfg"}},
         false},
        {{"--map"}, {}, true},
        {{"--map", "Keyboard"}, {}, true},
        {{"--map", "=a.cfg"}, {}, true},
        {{"--map", "Keyboard="}, {}, true},
    };
    for (const Case& c : cases) {
        const QStringList args = Args(c.args);
        const CommandLine result = ParseCommandLine(args);
        EXPECT_EQ(result.action, c.error ? CommandLine::Action::Error : CommandLine::Action::Run)
            << args.join(' ').toStdString();
        if (c.error) {
            // Each refusal names the expected DEVICE=FILE form.
            EXPECT_TRUE(result.error.contains(QStringLiteral("DEVICE=FILE"))) << result.error.toStdString();
            continue;
        }
        ASSERT_EQ(result.maps.size(), c.maps.size()) << args.join(' ').toStdString();
        for (std::size_t i = 0; i < c.maps.size(); ++i) {
            EXPECT_EQ(result.maps[i].device, QString::fromUtf8(c.maps[i].first));
            EXPECT_EQ(result.maps[i].file, QString::fromUtf8(c.maps[i].second));
        }
    }
}

// Each option must appear in the usage text together with its argument placeholder.
TEST(CommandLineTest, UsageNamesEveryOption)
{
    const QString usage = UsageText();
    for (const char* option : {"--port NAME", "--map DEVICE=FILE", "--help", "--version"})
        EXPECT_TRUE(usage.contains(QString::fromLatin1(option))) << option;
}

// COM4 is stored, then --port names a pty. The link must open the pty, and the stored setting must
// still read COM4 afterwards.
TEST(CommandLineTest, PortOptionReachesTheWindowAndIsNotStored)
{
    zumi_test::TestApp();
    zumi_test::MessageCapture boxes;
    zumi_test::Pty tower;
    {
        // The scope ends the QSettings object before the application reads the settings.
        QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
        settings.clear();
        settings.setValue(QStringLiteral("Settings/Com"), QStringLiteral("COM4"));
    }
    const QString path = QString::fromStdString(tower.SlavePath());
    CTolvixApp app(zumi_test::TestServices());
    // InitInstance is given the already-parsed command line rather than raw arguments.
    app.InitInstance(ParseCommandLine({QStringLiteral("zumi"), QStringLiteral("--port"), path}));
    CMainFrame* frame = app.MainFrame();
    // Start-up finishes through the event loop, so the test pumps events for up to three seconds
    // until nothing is pending.
    zumi_test::PumpUntil([&] { return !frame->StartupPending(); }, std::chrono::seconds(3));
    ASSERT_NE(frame->Link(), nullptr);
    EXPECT_TRUE(frame->Link()->IsOpen());
    EXPECT_EQ(frame->Link()->m_strPort, tower.SlavePath());
    // A fresh QSettings reads the value back from the store rather than from the window.
    EXPECT_EQ(QSettings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME))
                  .value(QStringLiteral("Settings/Com"))
                  .toString(),
              QStringLiteral("COM4"));
    EXPECT_TRUE(boxes.Boxes().empty());
    frame->close();
}

} // namespace
