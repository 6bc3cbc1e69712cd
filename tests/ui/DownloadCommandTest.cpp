// test-labels: threads
// The command line's downloads: the options, the run against a scripted
// brick with its progress line and exit status, the port it takes, and the
// progress texts shared with the progress dialog.
#include <gtest/gtest.h>

#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "link/RCXPacket.h"
#include "link/RCXProgramFile.h"
#include "support/DownloadFiles.h"
#include "support/Files.h"
#include "support/ScriptedBrick.h"
#include "support/TestEnv.h"
#include "ui/DownloadCommand.h"
#include "ui/DownloadText.h"
#include "ui/Tolvix.h"

namespace {

using namespace std::chrono_literals;
using zumi_test::ScriptedBrick;
using Action = CommandLine::Action;

// "zumi" fills the program-name slot, as argv[0] would, so ParseCommandLine finds the options from
// the second entry on.
QStringList Args(const std::vector<const char*>& args)
{
    QStringList list{QStringLiteral("zumi")};
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return list;
}

// A FILE* whose text the test reads afterwards.
class Capture {
public:
    // open_memstream grows m_buffer as text is written, but m_buffer and m_size only show the text
    // after a flush or a close, which is why Text flushes first.
    Capture() : m_file(open_memstream(&m_buffer, &m_size)) {}
    ~Capture()
    {
        // The stream is closed before the buffer is freed, because open_memstream leaves the
        // freeing to the caller once the stream is closed.
        std::fclose(m_file);
        std::free(m_buffer);
    }
    std::FILE* File() const { return m_file; }
    std::string Text()
    {
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file;
};

// Clears every stored setting for the application, then stores Settings/Com only when a port is
// given; sync writes it out before the command reads it.
void StorePort(const char* port)
{
    QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
    settings.clear();
    if (port != nullptr)
        settings.setValue(QStringLiteral("Settings/Com"), QString::fromLatin1(port));
    settings.sync();
}

} // namespace

TEST(DownloadCommandTest, TheDownloadOptionsAndWhatTheyDoNotGoWith)
{
    // Slot 1 and no run are the defaults. "--opt value" and "--opt=value" both work, --slot may
    // come before --download, and Qt's own "-platform offscreen" is let through. Once --help is
    // seen, the other fields are not checked.
    const struct {
        std::vector<const char*> args;
        Action action;
        const char* file;
        int slot;
        bool run;
    } cases[] = {
        {{"--download", "drive.rcx"}, Action::Download, "drive.rcx", 1, false},
        {{"--download=drive.nqc", "--slot", "3", "--run", "--port", "USB1"},
         Action::Download,
         "drive.nqc",
         3,
         true},
        {{"--slot=5", "--download", "drive.rcx"}, Action::Download, "drive.rcx", 5, false},
        {{"--firmware", "firm0332.lgo"}, Action::Firmware, "firm0332.lgo", 1, false},
        {{"--firmware=firm.srec", "-platform", "offscreen"}, Action::Firmware, "firm.srec", 1, false},
        {{"--help", "--download", "drive.rcx"}, Action::Help, "", 1, false},
    };
    for (const auto& c : cases) {
        const QStringList args = Args(c.args);
        SCOPED_TRACE(args.join(' ').toStdString());
        const CommandLine line = ParseCommandLine(args);
        EXPECT_EQ(line.action, c.action) << line.error.toStdString();
        if (c.action == Action::Help)
            continue;
        EXPECT_EQ(line.download, QString::fromUtf8(c.file));
        EXPECT_EQ(line.slot, c.slot);
        EXPECT_EQ(line.run, c.run);
    }
    // The error texts must match word for word. Slots 0 and 12 fall outside 1 to 5, a --slot with
    // no value drops the "not '...'" tail, and a bare argument counts as a document.
    const struct {
        std::vector<const char*> args;
        const char* error;
    } errors[] = {
        {{"--download"}, "option '--download' needs a file"},
        {{"--firmware", ""}, "option '--firmware' needs a file"},
        {{"--download", "a.rcx", "--firmware", "f.lgo"}, "'--download' and '--firmware' do not go together"},
        {{"--download", "a.rcx", "--download", "b.rcx"}, "option '--download' given twice"},
        {{"--slot", "3"}, "option '--slot' goes with '--download'"},
        {{"--firmware", "f.lgo", "--run"}, "option '--run' goes with '--download'"},
        {{"--download", "a.rcx", "--slot", "0"}, "option '--slot' needs a program slot from 1 to 5, not '0'"},
        {{"--download", "a.rcx", "--slot", "12"},
         "option '--slot' needs a program slot from 1 to 5, not '12'"},
        {{"--download", "a.rcx", "--slot=x"}, "option '--slot' needs a program slot from 1 to 5, not 'x'"},
        {{"--download", "a.rcx", "--slot"}, "option '--slot' needs a program slot from 1 to 5"},
        {{"--download", "a.rcx", "doc.cfg"},
         "'--download' opens no window, so it takes no document ('doc.cfg')"},
        {{"--map", "Keyboard=k.cfg", "--firmware", "f.lgo"}, "option '--map' does not go with '--firmware'"},
    };
    for (const auto& e : errors) {
        const QStringList args = Args(e.args);
        const CommandLine line = ParseCommandLine(args);
        EXPECT_EQ(line.action, Action::Error) << args.join(' ').toStdString();
        EXPECT_EQ(line.error, QString::fromUtf8(e.error)) << args.join(' ').toStdString();
    }
    for (const char* option : {"--download FILE [--slot N] [--run]", "--firmware FILE"})
        EXPECT_NE(UsageText().indexOf(QString::fromLatin1(option)), -1) << option;
}

TEST(DownloadCommandTest, ProgressOnATerminalTheLogLineAndTheExitStatus)
{
    zumi_test::TestApp();
    StorePort("COM7");
    const std::string path = zumi_test::WriteProgramFile("prog.rcx", 30);
    const struct {
        const char* name;
        bool terminal;
        // The status byte the brick sends back for a download block; the expected message reads
        // status 3 as a wrong checksum.
        std::optional<std::uint8_t> refuse; // the status of block 1
        std::vector<const char*> extra;
        int status;
        const char* summary;
    } cases[] = {
        {"a terminal", true, std::nullopt, {}, 0, "Program prog.rcx to slot 1 on COM7: done in "},
        {"a pipe",
         false,
         std::nullopt,
         {"--port", "USB1", "--slot", "2"},
         0,
         "Program prog.rcx to slot 2 on USB1: done in "},
        {"a refused block",
         false,
         3,
         {},
         1,
         "Program prog.rcx to slot 1 on COM7: block 1 of 2 of task 0 refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> args = {"--download", path.c_str()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CommandLine line = ParseCommandLine(Args(args));
        ASSERT_EQ(line.action, Action::Download);
        ScriptedBrick brick(true);
        // A brick that takes a moment, so that a rate can be measured.
        brick.SetRule([](const RCXFrameEvent& request, std::size_t) {
            return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), 5ms};
        });
        if (c.refuse)
            brick.SetRule([&](const RCXFrameEvent& request, std::size_t) {
                if (RCXBaseOpcode(request.opcode) == RCX_OP_DOWNLOAD)
                    return ScriptedBrick::Answer{RCXPacket::ReplyTo(request.opcode, {*c.refuse}).Encode(),
                                                 {}};
                return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), {}};
            });
        Capture out, err;
        DownloadCommandIo io;
        io.out = out.File();
        io.err = err.File();
        io.terminal = c.terminal;
        // The command gets the scripted brick's view instead of opening a real port.
        io.open = [&](std::string&) { return brick.View(); };
        io.timing = zumi_test::QuickTiming();
        io.watchSignals = false;
        EXPECT_EQ(RunDownloadCommand(line, io), c.status);
        const std::string stdoutText = out.Text();
        // rfind(summary, 0) == 0 checks that stdout starts with the summary; the time after "done
        // in " varies from run to run, so only the start is compared.
        EXPECT_EQ(stdoutText.rfind(c.summary, 0), 0u) << stdoutText;
        EXPECT_EQ(stdoutText.back(), '\n');
        const std::string stderrText = err.Text();
        // On a terminal the progress goes to stderr, each update starting with '\r' so that it
        // writes over the last one, and it ends with a newline. Without a terminal there is no
        // progress: stderr stays empty on success and holds one "zumi: " line on failure.
        if (c.terminal) {
            EXPECT_EQ(stderrText.rfind("\rprog.rcx: 0% (0 of 2 blocks)", 0), 0u) << stderrText;
            EXPECT_NE(stderrText.find("\rprog.rcx: 66% (1 of 2 blocks, about "), std::string::npos)
                << stderrText;
            EXPECT_NE(stderrText.find("\rprog.rcx: 100% (2 of 2 blocks)"), std::string::npos) << stderrText;
            EXPECT_EQ(stderrText.back(), '\n');
        } else if (c.status == 0) {
            EXPECT_EQ(stderrText, "");
        } else {
            EXPECT_EQ(stderrText,
                      "zumi: The brick refused block 1 of 2 of task 0 (status 3: its checksum was wrong). "
                      "Download the program again.\n");
        }
    }
}

TEST(DownloadCommandTest, WithNothingStoredThePortIsCom1)
{
    zumi_test::TestApp();
    StorePort(nullptr);
    const CommandLine line = ParseCommandLine(Args({"--download", "/nonexistent/prog.rcx"}));
    Capture out, err;
    DownloadCommandIo io;
    io.out = out.File();
    io.err = err.File();
    io.watchSignals = false;
    EXPECT_EQ(RunDownloadCommand(line, io), 1);
    EXPECT_EQ(out.Text().rfind("Program prog.rcx to slot 1 on COM1: the file is broken after ", 0), 0u)
        << out.Text();
}

TEST(DownloadCommandTest, TimeLeftAndTheProgressTexts)
{
    // There is no time left when nothing or everything is done, or when no time has passed.
    // Otherwise it is elapsed times the part not done, divided by the part done, rounded to the
    // nearest ms. For 25 of 100 in 500 ms that is 500 × 75 / 25 = 1500. For 199 of 16384 in 4580
    // ms it is 74,127,300 / 199 = 372,498.995, which rounds to 372499.
    const struct {
        std::size_t done, total;
        long long elapsed;
        std::optional<long long> left;
    } times[] = {
        {0, 100, 500, std::nullopt},
        {100, 100, 500, std::nullopt},
        {25, 100, 0, std::nullopt},
        {25, 100, 500, 1500},
        {1, 3, 10, 20},
        {199, 16384, 4580, 372499},
    };
    for (const auto& t : times) {
        const auto left = DownloadTimeLeft(t.done, t.total, std::chrono::milliseconds(t.elapsed));
        EXPECT_EQ(left.has_value(), t.left.has_value()) << t.done << "/" << t.total;
        if (left && t.left) {
            EXPECT_EQ(left->count(), *t.left) << t.done << "/" << t.total;
        }
    }
    // Here 40 of 119 bytes is 33.6%, shown as 33, and 2 of 6 blocks gives the block text. The time
    // left is 800 × 79 / 40 = 1580 ms, shown as "about 1.6 s".
    RCXDownloadProgress progress{40, 119, 2, 6};
    EXPECT_EQ(DownloadPercent(progress), 33);
    EXPECT_EQ(BlocksText(progress), "2 of 6");
    EXPECT_EQ(TimeLeftText(progress, 800ms), "about 1.6 s");
    // With no bytes sent there is no rate yet, and a total of zero gives 0% with no division.
    EXPECT_EQ(TimeLeftText({0, 119, 0, 6}, 800ms), "measuring...");
    EXPECT_EQ(DownloadPercent({0, 0, 0, 0}), 0);
    EXPECT_EQ(ProgressLine("drive.rcx", progress, 800ms), "drive.rcx: 33% (2 of 6 blocks, about 1.6 s left)");
    // A finished download drops the time-left part from its line.
    EXPECT_EQ(ProgressLine("drive.rcx", {119, 119, 6, 6}, 2400ms), "drive.rcx: 100% (6 of 6 blocks)");
}
