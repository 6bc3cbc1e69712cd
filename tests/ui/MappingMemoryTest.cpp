// Remembered mapping files, on the main view alone: Load... and Save... of
// the view and of the Button Mapping dialog remember the file, a device
// listed again (the next start, a pad plugged in) loads it, and a file that
// cannot be read shows no box but says why in the status text and tooltip.
// The prompts are answered through the file-prompt hook; boxes are captured.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "common/Notify.h"
#include "model/DevInfo.h"
#include "support/MessageCapture.h"
#include "support/TestEnv.h"
#include "ui/ButtonDlg.h"
#include "ui/MappingMemory.h"
#include "ui/TolvixView.h"

namespace {

using zumi_test::ClickWidget;
using zumi_test::MessageCapture;
using zumi_test::ScopedFilePrompt;

// This GUID appears verbatim in the expected pad keys below.
const char* const GUID_A = "03000000aaaa00000000000000000000";

// Reads the file remembered under "Mappings/<key>". A missing key gives an empty QString.
QString Remembered(const QString& key)
{
    return QSettings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME))
        .value(QStringLiteral("Mappings/") + key)
        .toString();
}

void ClearSettings()
{
    QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
    // Clearing and syncing writes the empty state to storage, so the next view or QSettings object
    // reads no stale mappings.
    settings.clear();
    settings.sync();
}

TEST(MappingKeyTest, KeyboardByNameAndPadsByGuidRankAndName)
{
    struct Case {
        int type;
        const char* name;
        const char* guid;
        int rank;
        const char* key;
    };
    const Case cases[] = {
        {DEVTYPE_KEYBOARD, "Keyboard", "", 1, "Keyboard"},
        {DEVTYPE_PAD, "Logitech Dual Action", GUID_A, 1,
         "Pad 03000000aaaa00000000000000000000 1 Logitech Dual Action"},
        {DEVTYPE_PAD, "Logitech Dual Action", GUID_A, 2,
         "Pad 03000000aaaa00000000000000000000 2 Logitech Dual Action"},
        // A slash would make a sub-group, a backslash an escape.
        {DEVTYPE_PAD, "A/B\\C", GUID_A, 1, "Pad 03000000aaaa00000000000000000000 1 A_B_C"},
        // A pad named Keyboard is not the keyboard; a pad without a GUID still has a key.
        {DEVTYPE_PAD, "Keyboard", "", 1, "Pad - 1 Keyboard"},
    };
    // The rank is passed apart from m_nInstance. Per the cases, the keyboard key is its name
    // alone. A pad key is "Pad <guid> <rank> <name>", with "-" for an empty GUID and '/' and '\'
    // turned into '_'.
    for (const Case& c : cases) {
        CDevInfo dev;
        dev.m_nType = c.type;
        dev.m_strName = c.name;
        dev.m_strGuid = c.guid;
        EXPECT_EQ(MappingSettingsKey(dev, c.rank), QString::fromUtf8(c.key)) << c.name;
    }
}

// Per the cases, "Keyboard" in any case matches the keyboard's "Keyboard:1" with or without ":1",
// but ":2" does not. A pad matches only its full line, instance included. A pad named Keyboard
// does not match a bare "Keyboard".
TEST(MappingKeyTest, RequestNamesALineOrTheKeyboard)
{
    CDevInfo kbd;
    kbd.m_nType = DEVTYPE_KEYBOARD;
    CDevInfo pad;
    pad.m_nType = DEVTYPE_PAD;
    struct Case {
        const char* device;
        const CDevInfo* dev;
        const char* line;
        bool names;
    };
    const Case cases[] = {
        {"Keyboard:1", &kbd, "Keyboard:1", true},
        {"Keyboard", &kbd, "Keyboard:1", true},
        {"keyboard", &kbd, "Keyboard:1", true},
        {"Keyboard:2", &kbd, "Keyboard:1", false},
        {"Logitech Dual Action:2", &pad, "Logitech Dual Action:2", true},
        {"Logitech Dual Action:1", &pad, "Logitech Dual Action:2", false},
        {"Logitech Dual Action", &pad, "Logitech Dual Action:1", false},
        {"Keyboard", &pad, "Keyboard:1", false}, // a pad that calls itself Keyboard, by its line only
    };
    for (const Case& c : cases) {
        // The file name plays no part in matching; only the device text is compared.
        const MappingRequest request{QString::fromUtf8(c.device), QStringLiteral("x.cfg")};
        EXPECT_EQ(MappingRequestNames(request, *c.dev, QString::fromUtf8(c.line)), c.names)
            << c.device << " vs " << c.line;
    }
}

class MappingMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        // Settings are cleared before the view exists, so it cannot load files remembered by an
        // earlier test.
        ClearSettings();
        view = NewView();
        kbd.m_nType = DEVTYPE_KEYBOARD;
        kbd.m_strName = "Keyboard";
        kbd.m_nInstance = 1;
        pad.m_nType = DEVTYPE_PAD;
        pad.m_strName = "Dual Action";
        pad.m_strGuid = GUID_A;
        pad.m_nInstance = 1;
    }

    std::unique_ptr<CTolvixView> NewView()
    {
        auto v = std::make_unique<CTolvixView>(zumi_test::TestServices());
        v->resize(440, 260);
        // Every status text a view posts is collected, including texts from views built later in a
        // test.
        QObject::connect(v.get(), &CTolvixView::statusMessage,
                         [this](const QString& text) { status << text; });
        zumi_test::ShowActive(v.get());
        return v;
    }

    // Announcing a device can load its remembered file, so tests call this after the settings they
    // need are in place.
    static void Announce(CTolvixView& v, CDevInfo& dev) { v.Notify(DeviceAdded{&dev}); }

    // Selects the line of `dev` and clicks `button` with the prompt answering `path`.
    void ClickFor(CDevInfo& dev, QPushButton* button, const std::string& path)
    {
        QListWidget* list = zumi_test::DeviceList(*view);
        // Lines are sorted, not in announce order, so the row is found by record address. If the
        // record is not listed, the selection stays as it was.
        for (int row = 0; row < list->count(); ++row)
            if (view->DeviceAt(row) == &dev)
                list->setCurrentRow(row);
        // The prompt answers only this one click and is gone afterwards.
        ScopedFilePrompt prompt({QString::fromStdString(path)});
        ClickWidget(button);
    }

    QString ToolTipOf(const CDevInfo& dev) const
    {
        for (int row = 0; row < zumi_test::DeviceList(*view)->count(); ++row)
            if (view->DeviceAt(row) == &dev)
                return zumi_test::DeviceList(*view)->item(row)->toolTip();
        // A record with no line gives a marker text instead of an empty tooltip, so failures show
        // why.
        return QStringLiteral("(no line)");
    }

    // Each fixture has its own temporary folder for mapping files.
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    static void WriteKeyboardFile(const std::string& path, int code, std::uint8_t make)
    {
        CDevInfo source;
        source.m_nType = DEVTYPE_KEYBOARD;
        // The file holds one set slot, so a load can be seen in that slot afterwards.
        source.m_keyMsg[code] = make;
        ASSERT_EQ(source.SaveConfig(path), 1);
    }

    // The capture exists for the whole test, so every box the view shows is recorded rather than
    // shown.
    MessageCapture boxes;
    QStringList status;
    std::string dir = zumi_test::MakeTempDir("mappings");
    std::unique_ptr<CTolvixView> view;
    CDevInfo kbd;
    CDevInfo pad;
};

TEST_F(MappingMemoryTest, LoadAndSaveRememberTheAbsoluteFileAndTheNextStartLoadsIt)
{
    Announce(*view, kbd);
    Announce(*view, pad);
    // A device with nothing remembered says so in its tooltip.
    EXPECT_TRUE(ToolTipOf(kbd).startsWith(QStringLiteral("No mapping file")));
    WriteKeyboardFile(Path("keys.cfg"), 17, 1);

    // A relative answer is remembered as an absolute path.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ClickFor(kbd, zumi_test::LoadButton(*view), "keys.cfg");
    EXPECT_EQ(kbd.m_keyMsg[17], 1);
    // The setting holds the absolute path, not the relative text typed into the prompt.
    EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), QString::fromStdString(Path("keys.cfg")));
    EXPECT_EQ(ToolTipOf(kbd), QStringLiteral("Mapping file: ") + QString::fromStdString(Path("keys.cfg")));

    pad.m_padMsg[4] = 6;
    ClickFor(pad, zumi_test::SaveButton(*view), Path("pad.cfg"));
    // The pad is the only one of its GUID and name, so its rank is 1.
    const QString padKey = MappingSettingsKey(pad, 1);
    EXPECT_EQ(Remembered(padKey), QString::fromStdString(Path("pad.cfg")));

    // A failed load remembers nothing.
    ClickFor(kbd, zumi_test::LoadButton(*view), Path("missing.cfg"));
    EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), QString::fromStdString(Path("keys.cfg")));
    // The failed load showed its box, as Load... does.
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Unable to open file\n" + Path("missing.cfg") + ": no such file."});

    // The next start: fresh records in a fresh window.
    CDevInfo kbd2;
    kbd2.m_nType = DEVTYPE_KEYBOARD;
    kbd2.m_strName = "Keyboard";
    kbd2.m_nInstance = 1;
    CDevInfo pad2;
    pad2.m_nType = DEVTYPE_PAD;
    pad2.m_strName = "Dual Action";
    pad2.m_strGuid = GUID_A;
    pad2.m_nInstance = 1;
    // Replacing the view destroys the old one. The new view reads the settings again when devices
    // are announced.
    view = NewView();
    Announce(*view, kbd2);
    Announce(*view, pad2);
    // Announcing the fresh records loaded the remembered files into them.
    EXPECT_EQ(kbd2.m_keyMsg[17], 1);
    EXPECT_EQ(pad2.m_padMsg[4], 6);
    EXPECT_EQ(ToolTipOf(pad2), QStringLiteral("Mapping file: ") + QString::fromStdString(Path("pad.cfg")));
    // Automatic loads that succeed post no status text.
    EXPECT_TRUE(status.isEmpty()) << status.join('\n').toStdString();
    // The one box is the earlier failed load; starting up showed none.
    EXPECT_EQ(boxes.Texts().size(), 1u) << "no box at start";
}

TEST_F(MappingMemoryTest, AnUnreadableRememberedFileShowsNoBoxAndSaysWhichAndWhy)
{
    std::ofstream(Path("not-a-mapping.cfg")) << "hello\n";
    {
        QSettings settings(QStringLiteral(ZUMI_ORG_NAME), QStringLiteral(ZUMI_APP_NAME));
        // The settings object goes out of scope before any device is announced, so its values are
        // written first.
        settings.setValue(QStringLiteral("Mappings/Keyboard"), QString::fromStdString(Path("gone.cfg")));
        settings.setValue(QStringLiteral("Mappings/") + MappingSettingsKey(pad, 1),
                          QString::fromStdString(Path("not-a-mapping.cfg")));
    }
    Announce(*view, kbd);
    Announce(*view, pad);

    EXPECT_TRUE(boxes.Boxes().empty());
    // Neither failed file changed a single slot; both records stay all zero.
    for (int i = 0; i < KEY_MSG_SLOTS; ++i)
        ASSERT_EQ(kbd.m_keyMsg[i], 0) << i;
    for (int i = 0; i < PAD_MSG_SLOTS; ++i)
        ASSERT_EQ(pad.m_padMsg[i], 0) << i;
    const QString gone = QString::fromStdString(Path("gone.cfg"));
    const QString notMapping = QString::fromStdString(Path("not-a-mapping.cfg"));
    // One status text per device, in announce order. Each text names the file, the line and the
    // reason.
    ASSERT_EQ(status.size(), 2);
    EXPECT_EQ(status[0],
              QStringLiteral("Could not read %1 for Keyboard:1: no such file. It starts empty.").arg(gone));
    EXPECT_EQ(status[1],
              QStringLiteral(
                  "Could not read %1 for Dual Action:1: it is not a gamepad mapping file. It starts empty.")
                  .arg(notMapping));
    // The tooltip uses different wording from the status text and leaves out the line name.
    EXPECT_EQ(ToolTipOf(kbd),
              QStringLiteral("Could not read %1: no such file. The device started empty.").arg(gone));
    // The file stays remembered: it may come back (a stick plugged in again).
    EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), gone);
}

TEST_F(MappingMemoryTest, TwoPadsOfOneModelKeepTheirOwnFiles)
{
    CDevInfo twin;
    twin.m_nType = DEVTYPE_PAD;
    twin.m_strName = "Dual Action";
    twin.m_strGuid = GUID_A;
    twin.m_nInstance = 2;
    CDevInfo other;
    other.m_nType = DEVTYPE_PAD;
    other.m_strName = "Other";
    other.m_strGuid = "03000000bbbb00000000000000000000";
    // Instance 3 is its only instance of its GUID and name, so its key uses rank 1. The rank
    // counts pads of one model, not m_nInstance.
    other.m_nInstance = 3;
    Announce(*view, pad);
    Announce(*view, other);
    Announce(*view, twin);

    pad.m_padMsg[0] = 1;
    ClickFor(pad, zumi_test::SaveButton(*view), Path("first.cfg"));
    twin.m_padMsg[0] = 2;
    ClickFor(twin, zumi_test::SaveButton(*view), Path("second.cfg"));
    other.m_padMsg[0] = 3;
    ClickFor(other, zumi_test::SaveButton(*view), Path("other.cfg"));
    EXPECT_EQ(Remembered(MappingSettingsKey(pad, 1)), QString::fromStdString(Path("first.cfg")));
    EXPECT_EQ(Remembered(MappingSettingsKey(twin, 2)), QString::fromStdString(Path("second.cfg")));
    // For example, other has m_nInstance 3 but is remembered under rank 1, while twin, the second
    // "Dual Action", is remembered under rank 2.
    EXPECT_EQ(Remembered(MappingSettingsKey(other, 1)), QString::fromStdString(Path("other.cfg")));

    // Plugged in again, in the other order: each pad's rank, not its turn, picks its file.
    pad.m_padMsg[0] = twin.m_padMsg[0] = other.m_padMsg[0] = 0;
    view = NewView();
    Announce(*view, other);
    Announce(*view, pad);
    Announce(*view, twin);
    // Other was announced first this time, yet each pad got its own file back.
    EXPECT_EQ(pad.m_padMsg[0], 1);
    EXPECT_EQ(twin.m_padMsg[0], 2);
    EXPECT_EQ(other.m_padMsg[0], 3);
}

TEST_F(MappingMemoryTest, ARecordAnnouncedAgainKeepsItsLiveMapping)
{
    WriteKeyboardFile(Path("keys.cfg"), 17, 1);
    Announce(*view, kbd);
    ClickFor(kbd, zumi_test::LoadButton(*view), Path("keys.cfg"));
    kbd.m_keyMsg[17] = 9; // edited since
    // Announcing the same record again does not reload its file over the edit.
    Announce(*view, kbd);
    EXPECT_EQ(kbd.m_keyMsg[17], 9);
}

// Double-clicks the line of `dev` and drives the Button Mapping dialog that opens.
void DriveDialog(CTolvixView& view, const CDevInfo& dev, const std::function<void(CButtonDlg&)>& drive)
{
    QListWidget* list = zumi_test::DeviceList(view);
    int row = 0;
    // Rows are searched by record address because the list is sorted.
    while (row < list->count() && view.DeviceAt(row) != &dev)
        ++row;
    // If the device is not listed, the assertion stops the helper before it clicks.
    ASSERT_LT(row, list->count());
    const QRect rect = list->visualItemRect(list->item(row));
    // DriveModal runs the clicks that open the dialog and then hands the dialog to `drive`. By the
    // expectation below, false means no CButtonDlg opened.
    const bool driven = zumi_test::DriveModal<CButtonDlg>(
        [&] {
            // A single click selects the line, then a double-click opens its dialog.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        },
        drive);
    EXPECT_TRUE(driven) << "the dialog did not open";
}

TEST_F(MappingMemoryTest, TheDialogsSaveRemembersAtOnceAndItsLoadOnOk)
{
    Announce(*view, kbd);
    WriteKeyboardFile(Path("a.cfg"), 17, 1);

    // Load, then Cancel: the record never got the file, nothing is remembered.
    DriveDialog(*view, kbd, [&](CButtonDlg& dlg) {
        // The prompt exists only inside the dialog, for its Load click.
        ScopedFilePrompt prompt({QString::fromStdString(Path("a.cfg"))});
        ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("load")));
        ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("cancel")));
    });
    // Cancel threw away the dialog's load, so the record kept its empty slot.
    EXPECT_EQ(kbd.m_keyMsg[17], 0);
    // An empty QString means nothing was stored under the key.
    EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), QString());

    // Load, then OK: remembered.
    DriveDialog(*view, kbd, [&](CButtonDlg& dlg) {
        ScopedFilePrompt prompt({QString::fromStdString(Path("a.cfg"))});
        ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("load")));
        ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("ok")));
    });
    EXPECT_EQ(kbd.m_keyMsg[17], 1);
    EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), QString::fromStdString(Path("a.cfg")));
    EXPECT_EQ(ToolTipOf(kbd), QStringLiteral("Mapping file: ") + QString::fromStdString(Path("a.cfg")));

    // Save, then Cancel: the save stands, and so does its file.
    DriveDialog(*view, kbd, [&](CButtonDlg& dlg) {
        ScopedFilePrompt prompt({QString::fromStdString(Path("b.cfg"))});
        ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("save")));
        ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("cancel")));
    });
    // A save inside the dialog is remembered at once, even when the dialog is then cancelled.
    EXPECT_EQ(Remembered(QStringLiteral("Keyboard")), QString::fromStdString(Path("b.cfg")));
    EXPECT_TRUE(boxes.Boxes().empty());
    // The record matches its remembered file, so nothing counts as unsaved.
    EXPECT_FALSE(view->Mappings().UnsavedReason(kbd).has_value());
}

// Edits the make message of W in the keyboard's mapping dialog, then OK.
void EditW(CTolvixView& view, const CDevInfo& kbd, const QString& message)
{
    DriveDialog(view, kbd, [&](CButtonDlg& dlg) {
        // The row whose first column reads "W" is selected through its second column. Its message
        // is then typed and committed with OK.
        QTableWidget* table = zumi_test::Found<QTableWidget>(dlg, QStringLiteral("controls"));
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == QStringLiteral("W"))
                zumi_test::ClickCell(table, r, 1);
        zumi_test::TypeText(zumi_test::Found<QLineEdit>(dlg, QStringLiteral("message")), message);
        // Only OK applies the edit to the record, as the dialog test above shows for Cancel.
        ClickWidget(zumi_test::Found<QPushButton>(dlg, QStringLiteral("ok")));
    });
}

TEST_F(MappingMemoryTest, AnEditInTheDialogIsAskedAboutBeforeClosingWithEachAnswer)
{
    struct Case {
        const char* name;
        bool withFile; // the keyboard was loaded from keys.cfg first
        SaveChoice answer;
        // An empty text here becomes an empty QString, which cancels the prompt.
        const char* saveAs; // the save prompt's answer; "" cancels it
        bool closes;
        bool prompted;  // Save asked for a file
        int keysOnDisk; // W in keys.cfg afterwards
        const char* remembered;
    };
    const Case cases[] = {
        {"cancel", true, SaveChoice::Cancel, "", false, false, 1, "keys.cfg"},
        {"discard", true, SaveChoice::Discard, "", true, false, 1, "keys.cfg"},
        {"save to its file", true, SaveChoice::Save, "", true, false, 9, "keys.cfg"},
        {"save without a file", false, SaveChoice::Save, "saved.cfg", true, true, 1, "saved.cfg"},
        {"save without a file, prompt cancelled", false, SaveChoice::Save, "", false, true, 1, ""},
        {"messages without a file", false, SaveChoice::Cancel, "", false, false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no settings, no saved.cfg and a keys.cfg with slot 17 at 1.
        ClearSettings();
        std::remove(Path("saved.cfg").c_str());
        WriteKeyboardFile(Path("keys.cfg"), 17, 1);
        CDevInfo keyboard;
        keyboard.m_nType = DEVTYPE_KEYBOARD;
        keyboard.m_strName = "Keyboard";
        keyboard.m_nInstance = 1;
        // Each case gets a new view, so remembered files and unsaved state do not carry over
        // between cases.
        view = NewView();
        Announce(*view, keyboard);
        if (c.withFile)
            ClickFor(keyboard, zumi_test::LoadButton(*view), Path("keys.cfg"));
        EditW(*view, keyboard, QStringLiteral("9"));
        // EditW puts 9 in slot 17, the slot of W.
        ASSERT_EQ(keyboard.m_keyMsg[17], 9);

        MessageCapture asked;
        // The question box is answered with this case's choice.
        asked.Answer({c.answer});
        ScopedFilePrompt prompt({*c.saveAs ? QString::fromStdString(Path(c.saveAs)) : QString()});
        // The return value says whether closing may go on. Cancel, or a cancelled save prompt,
        // keeps the window open; Discard closes without writing.
        EXPECT_EQ(view->SaveMappingsBeforeClose(true), c.closes);
        // The question gives only the remembered file's name, not its path, or says that there is
        // no file yet.
        const std::string question = c.withFile ? "Save the mapping of Keyboard:1 to keys.cfg?"
                                                : "Save the mapping of Keyboard:1 (not saved to a file yet)?";
        EXPECT_EQ(asked.Questions(), (std::vector<MessageCapture::Box>{{question, ZUMI_APP_NAME}}));
        EXPECT_EQ(prompt.Kinds(), c.prompted ? std::vector<FilePromptKind>{FilePromptKind::Save}
                                             : std::vector<FilePromptKind>{});
        CDevInfo onDisk;
        onDisk.m_nType = DEVTYPE_KEYBOARD;
        // Keys.cfg is read in every case. It holds 9 only when Save wrote to the remembered file.
        ASSERT_EQ(onDisk.LoadConfig(Path("keys.cfg")), 1);
        EXPECT_EQ(onDisk.m_keyMsg[17], c.keysOnDisk);
        EXPECT_EQ(Remembered(QStringLiteral("Keyboard")),
                  *c.remembered ? QString::fromStdString(Path(c.remembered)) : QString());
        // When a save prompt was answered, that file must hold the edit.
        if (std::string(c.saveAs).size() > 0) {
            CDevInfo saved;
            saved.m_nType = DEVTYPE_KEYBOARD;
            ASSERT_EQ(saved.LoadConfig(Path(c.saveAs)), 1);
            EXPECT_EQ(saved.m_keyMsg[17], 9);
        }
        if (c.closes && c.answer == SaveChoice::Save) {
            // Saved: nothing left to ask about.
            EXPECT_TRUE(view->SaveMappingsBeforeClose(true));
            EXPECT_EQ(asked.Questions().size(), 1u);
        }

        // Closing for a signal asks nothing and saves nothing.
        ScopedFilePrompt noPrompt;
        // Passing false closes without a question or a prompt, and the call returns true.
        EXPECT_TRUE(view->SaveMappingsBeforeClose(false));
        EXPECT_TRUE(noPrompt.Kinds().empty());
        EXPECT_EQ(asked.Questions().size(), 1u);
        // The view is destroyed before the next case builds its own.
        view.reset();
    }
}

TEST_F(MappingMemoryTest, UnsavedWhenTheLiveMappingDiffersOrHasNoFile)
{
    Announce(*view, kbd);
    Announce(*view, pad);
    // An empty mapping with no file has nothing to lose.
    EXPECT_FALSE(view->Mappings().UnsavedReason(kbd).has_value()) << "empty and no file: nothing to lose";
    kbd.m_keyMsg[30] = 3;
    // Any set slot without a remembered file counts as unsaved.
    EXPECT_EQ(view->Mappings().UnsavedReason(kbd), QStringLiteral("it has no file"));

    ClickFor(kbd, zumi_test::SaveButton(*view), Path("k.cfg"));
    EXPECT_FALSE(view->Mappings().UnsavedReason(kbd).has_value());
    kbd.m_keyMsg[120 + 30] = 5; // a break message counts as well
    // The reason names the remembered file once the mapping differs from it.
    EXPECT_EQ(view->Mappings().UnsavedReason(kbd),
              QStringLiteral("it differs from ") + QString::fromStdString(Path("k.cfg")));

    pad.m_padMsg[53] = 4; // the last slot a file keeps
    EXPECT_EQ(view->Mappings().UnsavedReason(pad), QStringLiteral("it has no file"));
    ClickFor(pad, zumi_test::SaveButton(*view), Path("p.cfg"));
    EXPECT_FALSE(view->Mappings().UnsavedReason(pad).has_value());
    // The file went away under a device with messages.
    ASSERT_EQ(std::remove(Path("p.cfg").c_str()), 0);
    // A remembered file that has gone missing under a device with messages is reported by its path
    // as unreadable.
    EXPECT_EQ(view->Mappings().UnsavedReason(pad), QString::fromStdString(Path("p.cfg")) + " cannot be read");
}

} // namespace
