// test-labels: threads
// Remembered mappings through the whole program as it starts: --map on the
// command line, the keyboard and SDL virtual pads loading their files at
// start, and the question before unsaved mappings are lost at close. The
// program runs with its real input sources and no port (--port ""); boxes,
// questions and file prompts go through their seams; stderr is read back.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QSettings>
#include <QStatusBar>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "model/DevInfo.h"
#include "support/Files.h"
#include "support/MessageCapture.h"
#include "support/TestEnv.h"
#include "support/VirtualPads.h"
#include "ui/MainFrm.h"
#include "ui/MappingMemory.h"
#include "ui/StatusPanes.h"
#include "ui/Tolvix.h"
#include "ui/TolvixView.h"
#include <QLabel>

namespace {

using zumi_test::MessageCapture;
using zumi_test::ScopedFilePrompt;

// What the program writes to stderr while alive.
class StderrCapture {
public:
    // The file is opened with O_TRUNC below, so each capture starts from an empty file.
    StderrCapture() : m_path(zumi_test::MakeTempDir("stderr") + "/stderr.txt")
    {
        // Flushing first sends text already buffered for stderr to the old destination rather than
        // into the capture.
        std::fflush(stderr);
        const int fd = ::open(m_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        // A duplicate of the old descriptor 2 is kept so the destructor can put it back; once dup2
        // points 2 at the file, the file's own descriptor is no longer needed and is closed.
        m_saved = ::dup(2);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Flushes what was written during the capture into the file before the saved descriptor is
    // restored and its duplicate released.
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    // Copying is removed because two copies would each restore and close the same saved
    // descriptor.
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written so far, without Qt's own chatter.
    std::vector<std::string> Lines() const
    {
        // Lines can be read while the capture goes on: the flush pushes buffered writes into the
        // file, and the whole file is reread from its start on every call.
        std::fflush(stderr);
        std::ifstream in(m_path);
        std::vector<std::string> lines;
        // rfind at position 0 only tests for the prefix, so only lines beginning with zumi: are
        // kept, in the order they were written.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("zumi:", 0) == 0)
                lines.push_back(line);
        return lines;
    }

private:
    std::string m_path;
    int m_saved = -1;
};

// Reads the path remembered for a device key under the Mappings group of the program's settings;
// an absent key yields an empty string, which the tests treat as nothing remembered.
QString Remembered(const QString& key)
{
    return QSettings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME))
        .value(QStringLiteral("Mappings/") + key)
        .toString();
}

// Each test gets its own temporary folder, a message capture alive for the whole test, and at most
// one running program at a time in app.
class MappingStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test application must exist before Reset touches the settings.
        zumi_test::TestApp();
        Reset();
    }

    // No settings, and keys.cfg maps W to 1 (make) and 5 (break).
    void Reset()
    {
        // Clearing and syncing means the next program started reads no mapping remembered by an
        // earlier test or loop pass.
        QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
        settings.clear();
        settings.sync();
        // The temporary folder becomes the working folder, so a relative --map FILE such as
        // keys.cfg resolves to Path("keys.cfg").
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        CDevInfo keys;
        keys.m_nType = DEVTYPE_KEYBOARD;
        keys.m_keyMsg[17] = 1;       // W: forward
        keys.m_keyMsg[120 + 17] = 5; // stop
        // SaveConfig reports success with 1; every test starts from this file.
        ASSERT_EQ(keys.SaveConfig(Path("keys.cfg")), 1);
    }

    void TearDown() override
    {
        // The window is closed before the program object goes away; app or its window may be
        // absent when a test never started or its start failed.
        if (app && app->MainFrame())
            app->MainFrame()->close();
        app.reset();
    }

    // Starts the program with these arguments (after "zumi --port ''") and
    // waits until its devices are listed.
    void Start(const std::vector<QString>& args)
    {
        // A second Start in one test first closes the window left by the first; the old program
        // object is destroyed when the new one is assigned.
        if (app && app->MainFrame())
            app->MainFrame()->close();
        app = std::make_unique<CTolvixApp>(zumi_test::TestServices());
        QStringList list{QStringLiteral("zumi"), QStringLiteral("--port"), QString()};
        for (const QString& a : args)
            list << a;
        const CommandLine commandLine = ParseCommandLine(list);
        // The arguments must parse into a plain run, not another action, before the program starts
        // with them.
        ASSERT_EQ(commandLine.action, CommandLine::Action::Run);
        ASSERT_TRUE(app->InitInstance(commandLine));
        // Startup finishes inside the event loop, so pumping until StartupPending turns false is
        // what lets devices and --map results be checked once Start returns.
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return !Frame()->StartupPending(); }));
        ASSERT_NE(Frame()->KeyboardInput(), nullptr);
    }

    CMainFrame* Frame() const { return app->MainFrame(); }
    CTolvixView* View() const { return Frame()->GetActiveView(); }
    CDevInfo* Keyboard() const { return zumi_test::DeviceOnLine(*View(), QStringLiteral("Keyboard:1")); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    QString QPath(const std::string& name) const { return QString::fromStdString(Path(name)); }

    // The device list's texts from top to bottom; the unknown-device message lists the same names
    // joined by comma and space.
    QStringList Lines() const
    {
        QStringList lines;
        for (int row = 0; row < zumi_test::DeviceList(*View())->count(); ++row)
            lines << zumi_test::DeviceList(*View())->item(row)->text();
        return lines;
    }

    // Another program writes W = 7 into keys.cfg: the live mapping (W = 1,
    // loaded from it) now differs from the file. (Edits through the mapping
    // dialog are the view's tests: its painting starts threads inside Qt that
    // ThreadSanitizer cannot follow.)
    void ChangeKeysFile()
    {
        // Only W's entry is written, as 7, so the file no longer matches the live mapping, which
        // holds 1 for W.
        CDevInfo keys;
        keys.m_nType = DEVTYPE_KEYBOARD;
        keys.m_keyMsg[17] = 7;
        ASSERT_EQ(keys.SaveConfig(Path("keys.cfg")), 1);
    }

    // gtest builds a new fixture for each test, so each test gets its own folder.
    std::string dir = zumi_test::MakeTempDir("startup");
    MessageCapture boxes;
    std::unique_ptr<CTolvixApp> app;
};

TEST_F(MappingStartupTest, MapLoadsAndRemembersAndBadOnesSayWhyOnStderr)
{
    // Capture starts before the program, so every complaint written while the --map arguments are
    // applied is read back.
    StderrCapture err;
    // A relative FILE is taken from the working folder.
    Start({QStringLiteral("--map"), QStringLiteral("Keyboard=keys.cfg"), QStringLiteral("--map"),
           QStringLiteral("Nowhere:1=keys.cfg"), QStringLiteral("--map=Keyboard:1=missing.cfg")});
    EXPECT_TRUE(Frame()->isVisible()) << "the program starts anyway";
    // The arguments are applied in order: keys.cfg loads W = 1 with break 5, the unknown device
    // fails, and the unreadable missing.cfg for the same keyboard fails without clearing what
    // keys.cfg loaded.
    EXPECT_EQ(Keyboard()->m_keyMsg[17], 1) << "the bad --map after the good one changes nothing";
    EXPECT_EQ(Keyboard()->m_keyMsg[120 + 17], 5);
    // The key is the bare name Keyboard, and the stored path is the full path in the temporary
    // folder although keys.cfg was given relative.
    EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), QPath("keys.cfg"));
    // Command-line complaints go to stderr only; no box comes up.
    EXPECT_TRUE(boxes.Boxes().empty());
    // The missing file's line comes before the unknown device's line although it was given later,
    // and the comparison is exact, order included; the device names come from the running
    // program's own list.
    const std::vector<std::string> expected = {
        "zumi: --map Keyboard:1=missing.cfg: cannot read " + Path("missing.cfg") +
            " for Keyboard:1: no such file",
        "zumi: --map Nowhere:1=keys.cfg: no device \"Nowhere:1\" (the devices are: " +
            Lines().join(QStringLiteral(", ")).toStdString() + ")",
    };
    EXPECT_EQ(err.Lines(), expected);

    // The next start, without --map, loads the remembered file and asks nothing at close.
    Start({});
    // The settings kept from the first start bring back W = 1 without any --map.
    EXPECT_EQ(Keyboard()->m_keyMsg[17], 1);
    // close returns true and nothing is asked, because the live mapping matches the remembered
    // file.
    EXPECT_TRUE(Frame()->close());
    EXPECT_TRUE(boxes.Questions().empty());
}

TEST_F(MappingStartupTest, AFileOfTheWrongKindFromTheCommandLineIsNamedWithTheReason)
{
    CDevInfo pad;
    pad.m_nType = DEVTYPE_PAD;
    // A pad mapping file, valid in itself, is handed to a keyboard.
    ASSERT_EQ(pad.SaveConfig(Path("pad.cfg")), 1);
    StderrCapture err;
    // The device is named in lower case; the message echoes the argument as typed but names the
    // device Keyboard:1.
    Start({QStringLiteral("--map"), QStringLiteral("keyboard:1=") + QPath("pad.cfg")});
    EXPECT_EQ(err.Lines(), std::vector<std::string>{"zumi: --map keyboard:1=" + Path("pad.cfg") +
                                                    ": cannot read " + Path("pad.cfg") +
                                                    " for Keyboard:1: it is not a keyboard mapping file"});
    // A file that failed to load is not remembered.
    EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), QString());
}

TEST_F(MappingStartupTest, AMissingRememberedFileShowsNoBoxButTheStatusBarAndTooltipSayWhy)
{
    {
        // The settings object lives in its own block, so its write is finished before the program
        // reads the settings.
        QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
        settings.setValue(QStringLiteral("Mappings/Keyboard"), QPath("gone.cfg"));
    }
    Start({});
    // A remembered file that is gone is reported without any box.
    EXPECT_TRUE(boxes.Boxes().empty());
    // The pane shows what fits; its tooltip says it whole.
    EXPECT_EQ(zumi_test::PaneNamed(*Frame(), "messagePane")->toolTip(),
              QStringLiteral("Could not read %1 for Keyboard:1: no such file. It starts empty.")
                  .arg(QPath("gone.cfg")));
    QListWidget* list = zumi_test::DeviceList(*View());
    // indexOf gives -1 when no line reads Keyboard:1, which the next assertion stops on.
    const int row = static_cast<int>(Lines().indexOf(QStringLiteral("Keyboard:1")));
    ASSERT_GE(row, 0);
    // The row's tooltip may hold more than the path and reason, hence contains rather than
    // equality.
    EXPECT_TRUE(list->item(row)->toolTip().contains(QPath("gone.cfg") + QStringLiteral(": no such file")))
        << list->item(row)->toolTip().toStdString();
    EXPECT_TRUE(Frame()->close());
    EXPECT_TRUE(boxes.Questions().empty());
}

TEST_F(MappingStartupTest, TwoIdenticalPadsKeepTheirOwnFiles)
{
    // Without virtual pad support on the machine the test is skipped, giving the reason.
    zumi_test::VirtualPads pads;
    if (!pads.SkipReason().empty())
        GTEST_SKIP() << pads.SkipReason();
    // Both pads share one name, so they are listed as Twin Pad:1 and Twin Pad:2.
    pads.Attach("Twin Pad");
    pads.Attach("Twin Pad");
    for (int n = 1; n <= 2; ++n) {
        CDevInfo file;
        file.m_nType = DEVTYPE_PAD;
        // Pad n's Button 1 entry gets 10 × n: 10 in twin1.cfg and 20 in twin2.cfg.
        file.m_padMsg[4] = static_cast<std::uint8_t>(10 * n); // Button 1
        ASSERT_EQ(file.SaveConfig(Path("twin" + std::to_string(n) + ".cfg")), 1);
    }

    Start({QStringLiteral("--map"), QStringLiteral("Twin Pad:1=twin1.cfg"), QStringLiteral("--map"),
           QStringLiteral("Twin Pad:2=twin2.cfg")});
    ASSERT_NE(Frame()->PadInput(), nullptr);
    // 1 here goes with the two pads read at m_pads[0] and m_pads[1].
    ASSERT_EQ(Frame()->PadInput()->m_nLastPad, 1);
    const CDevInfo* first = &Frame()->PadInput()->m_pads[0];
    const CDevInfo* second = &Frame()->PadInput()->m_pads[1];
    ASSERT_FALSE(first->m_strGuid.empty());
    // Equal, non-empty GUIDs mean the GUID alone cannot tell the pads apart; the settings key also
    // takes the ordinal 1 or 2, so each keeps its own file.
    ASSERT_EQ(first->m_strGuid, second->m_strGuid);
    EXPECT_EQ(first->m_padMsg[4], 10);
    EXPECT_EQ(second->m_padMsg[4], 20);
    EXPECT_EQ(Remembered(MappingSettingsKey(*first, 1)), QPath("twin1.cfg"));
    EXPECT_EQ(Remembered(MappingSettingsKey(*second, 2)), QPath("twin2.cfg"));

    // The restarted program has new pad objects, so both pointers are fetched again.
    Start({});
    first = &Frame()->PadInput()->m_pads[0];
    second = &Frame()->PadInput()->m_pads[1];
    EXPECT_EQ(first->m_padMsg[4], 10);
    EXPECT_EQ(second->m_padMsg[4], 20);
    // Both files load from the settings with no box, and closing finds nothing to ask about.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(Frame()->close());
    EXPECT_TRUE(boxes.Questions().empty());
}

TEST_F(MappingStartupTest, ClosingWithAnUnsavedMappingAsksOnceAndHonoursEachAnswer)
{
    // Each case gives the answer to the close question, whether the window then closes, and
    // whether keys.cfg ends up holding the live mapping.
    struct Case {
        const char* name;
        SaveChoice answer;
        bool closes;
        bool written; // keys.cfg now holds the live mapping
    };
    // Cancel keeps the window and the changed file; Discard closes without writing; Save closes
    // and writes W = 1 back.
    const Case cases[] = {
        {"cancel", SaveChoice::Cancel, false, false},
        {"discard", SaveChoice::Discard, true, false},
        {"save", SaveChoice::Save, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass restarts from cleared settings and a fresh keys.cfg; Start closes whatever
        // window the previous pass left.
        Reset();
        Start({QStringLiteral("--map"), QStringLiteral("Keyboard=keys.cfg")});
        // Rewriting the file after start makes the live mapping differ from it, which is what
        // makes close ask.
        ChangeKeysFile();
        // The changed bytes are kept to show later that Cancel and Discard leave the file exactly
        // as it was.
        const std::string changed = zumi_test::ReadBytes(Path("keys.cfg"));

        // The queued answer goes to the single question, and the file prompt is captured to show
        // that none opens.
        MessageCapture asked;
        asked.Answer({c.answer});
        ScopedFilePrompt prompt;
        EXPECT_EQ(Frame()->close(), c.closes);
        // Exactly one question, with this text and the program's name as caption, whatever the
        // answer.
        EXPECT_EQ(asked.Questions(), (std::vector<MessageCapture::Box>{
                                         {"Save the mapping of Keyboard:1 to keys.cfg?", ZUMI_APP_NAME}}));
        EXPECT_EQ(Frame()->isVisible(), !c.closes);
        if (!c.closes) {
            EXPECT_NE(Frame()->KeyboardInput(), nullptr) << "the input keeps running";
        }
        EXPECT_TRUE(prompt.Kinds().empty()) << "Save writes the file the question names";
        CDevInfo onDisk;
        onDisk.m_nType = DEVTYPE_KEYBOARD;
        // In every case the file must still load as a keyboard mapping.
        ASSERT_EQ(onDisk.LoadConfig(Path("keys.cfg")), 1);
        if (c.written)
            EXPECT_EQ(onDisk.m_keyMsg[17], 1) << "the live mapping is saved";
        else
            EXPECT_EQ(zumi_test::ReadBytes(Path("keys.cfg")), changed) << "the file is written only on Save";
        // The remembered path stays the same whatever the answer.
        EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), QPath("keys.cfg"));
        // Whatever stayed open closes now without a word.
        asked.Answer({SaveChoice::Discard});
        // After Cancel the window is still open, so this close with Discard queued ends it before
        // the next pass; in the other cases it is already closed.
        Frame()->close();
    }
}

TEST_F(MappingStartupTest, ASignalsCloseAsksNothingSavesNothingAndSaysWhatWasLost)
{
    Start({QStringLiteral("--map"), QStringLiteral("Keyboard=keys.cfg")});
    // The live mapping now differs from the file, as in the close-question test.
    ChangeKeysFile();
    const std::string original = zumi_test::ReadBytes(Path("keys.cfg"));

    // Capture starts after startup, so only what the close writes is read.
    StderrCapture err;
    MessageCapture asked;
    ScopedFilePrompt prompt;
    // A close from a signal hides the window with no question or file prompt, leaves keys.cfg byte
    // for byte, and reports the unsaved mapping on stderr instead.
    Frame()->CloseFromSignal();
    EXPECT_TRUE(Frame()->isHidden());
    EXPECT_TRUE(asked.Questions().empty());
    EXPECT_TRUE(prompt.Kinds().empty());
    EXPECT_EQ(zumi_test::ReadBytes(Path("keys.cfg")), original);
    EXPECT_EQ(err.Lines(),
              std::vector<std::string>{"zumi: the mapping of Keyboard:1 was not saved: it differs from " +
                                       Path("keys.cfg")});
}

} // namespace
