// The question before the window closes with a mapping that would be lost:
// it names the file the mapping differs from, its Save writes that file
// directly, and only a device without a usable file gets a Save As prompt,
// in the folder of the last mapping with a name for the device proposed. The
// question's buttons have mnemonics.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "common/Notify.h"
#include "common/UserMessage.h"
#include "model/DevInfo.h"
#include "support/Files.h"
#include "support/MessageCapture.h"
#include "support/TestEnv.h"
#include "ui/MainFrm.h"
#include "ui/MessageBoxHandler.h"
#include "ui/TolvixView.h"

namespace {

using zumi_test::MessageCapture;
using zumi_test::ScopedFilePrompt;
using Box = MessageCapture::Box;

constexpr int SCAN_W = 17;

class CloseQuestionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        zumi_test::MakeKeyboardRecord(kbd);
        zumi_test::MakePadRecord(pad, "Logitech Dual Action", 1);
        CServices services = zumi_test::TestServices();
        services.openLink = [](CRCXComm&, std::string) { return false; };
        services.openKeyboard = nullptr;
        services.makeGamepads = nullptr;
        frame = std::make_unique<CMainFrame>(services);
        ASSERT_TRUE(zumi_test::ShowActive(frame.get()));
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return !frame->StartupPending(); }));
        for (CDevInfo* dev : {&kbd, &pad})
            frame->GetActiveView()->Notify(DeviceAdded{dev});
        boxes.Clear();
    }

    void TearDown() override
    {
        boxes.Answer({SaveChoice::Discard, SaveChoice::Discard});
        frame->close();
    }

    // Loads `file` into the device on `line` through Load..., as a user does.
    void LoadFor(const QString& line, const std::string& file)
    {
        QListWidget* list = zumi_test::DeviceList(*frame->GetActiveView());
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text() == line)
                list->setCurrentRow(row);
        ScopedFilePrompt prompt({QString::fromStdString(file)});
        zumi_test::ClickWidget(zumi_test::LoadButton(*frame->GetActiveView()));
        ASSERT_EQ(prompt.Kinds().size(), 1u);
    }

    static void WriteKeys(const std::string& file, std::uint8_t w)
    {
        CDevInfo keys;
        keys.m_nType = DEVTYPE_KEYBOARD;
        keys.m_keyMsg[SCAN_W] = w;
        ASSERT_EQ(keys.SaveConfig(file), 1);
    }

    static int WOnDisk(const std::string& file)
    {
        CDevInfo keys;
        keys.m_nType = DEVTYPE_KEYBOARD;
        return keys.LoadConfig(file) == 1 ? keys.m_keyMsg[SCAN_W] : -1;
    }

    std::string dir = zumi_test::MakeTempDir("close");
    MessageCapture boxes;
    CDevInfo kbd;
    CDevInfo pad;
    std::unique_ptr<CMainFrame> frame;
};

// A device loaded from keys.cfg and changed since: the question names
// keys.cfg, and Save writes it without a prompt.
TEST_F(CloseQuestionTest, SaveWritesTheFileTheQuestionNames)
{
    const std::string keys = dir + "/keys.cfg";
    WriteKeys(keys, 1);
    LoadFor(QStringLiteral("Keyboard:1"), keys);
    kbd.m_keyMsg[SCAN_W] = 9;

    boxes.Answer({SaveChoice::Save});
    ScopedFilePrompt prompt;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(boxes.Questions(),
              (std::vector<Box>{{"Save the mapping of Keyboard:1 to keys.cfg?", ZUMI_APP_NAME}}));
    EXPECT_TRUE(prompt.Kinds().empty()) << "no file prompt";
    EXPECT_EQ(WOnDisk(keys), 9);
    EXPECT_TRUE(frame->isHidden());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A device with messages but no file: the question says so, and Save asks
// for a file in the folder of the last mapping, proposing the device's name.
TEST_F(CloseQuestionTest, ADeviceWithoutAFileGetsSaveAsInTheLastMappingsFolder)
{
    const std::string keys = dir + "/keys.cfg";
    WriteKeys(keys, 1);
    LoadFor(QStringLiteral("Keyboard:1"), keys); // the last mapping: in `dir`
    pad.m_padMsg[4] = 7;

    const std::string chosen = dir + "/my-pad.cfg";
    boxes.Answer({SaveChoice::Save});
    ScopedFilePrompt prompt({QString::fromStdString(chosen)});
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(boxes.Questions(),
              (std::vector<Box>{
                  {"Save the mapping of Logitech Dual Action:1 (not saved to a file yet)?", ZUMI_APP_NAME}}));
    EXPECT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Save});
    EXPECT_EQ(prompt.Proposals(),
              std::vector<QString>{QString::fromStdString(dir + "/logitech-dual-action.cfg")});
    CDevInfo back;
    back.m_nType = DEVTYPE_PAD;
    ASSERT_EQ(back.LoadConfig(chosen), 1);
    EXPECT_EQ(back.m_padMsg[4], 7);
}

// A file that no longer holds this device's kind of mapping is not written
// over unasked: Save asks for a file, proposing that one, and the prompt
// asks before replacing it.
TEST_F(CloseQuestionTest, AFileNoLongerAMappingOfThisKindGoesThroughThePrompt)
{
    const std::string keys = dir + "/keys.cfg";
    WriteKeys(keys, 1);
    LoadFor(QStringLiteral("Keyboard:1"), keys);
    kbd.m_keyMsg[SCAN_W] = 9;
    CDevInfo other;
    other.m_nType = DEVTYPE_PAD;
    ASSERT_EQ(other.SaveConfig(keys), 1); // someone put a gamepad mapping there
    const std::string before = zumi_test::ReadBytes(keys);

    boxes.Answer({SaveChoice::Save});
    ScopedFilePrompt prompt; // cancelled
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(boxes.Questions(),
              (std::vector<Box>{{"Save the mapping of Keyboard:1 to keys.cfg?", ZUMI_APP_NAME}}));
    EXPECT_EQ(prompt.Kinds(), std::vector<FilePromptKind>{FilePromptKind::Save});
    EXPECT_EQ(prompt.Proposals(), std::vector<QString>{QString::fromStdString(keys)});
    EXPECT_EQ(zumi_test::ReadBytes(keys), before);
    EXPECT_TRUE(frame->isVisible());
}

// A direct save that fails says so, and the window stays open.
TEST_F(CloseQuestionTest, AFailedSaveKeepsTheWindowOpen)
{
    const std::string sub = dir + "/gone";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string keys = sub + "/keys.cfg";
    WriteKeys(keys, 1);
    LoadFor(QStringLiteral("Keyboard:1"), keys);
    kbd.m_keyMsg[SCAN_W] = 9;
    ASSERT_EQ(std::remove(keys.c_str()), 0);
    ASSERT_EQ(::rmdir(sub.c_str()), 0); // the whole folder went away

    boxes.Answer({SaveChoice::Save});
    ScopedFilePrompt prompt;
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(prompt.Kinds().empty());
    EXPECT_EQ(boxes.Boxes(), (std::vector<Box>{{"Unable to save config file", ZUMI_APP_NAME}}));
    EXPECT_TRUE(frame->isVisible());
}

// The real question box: Alt with the underlined letter answers it.
TEST(CloseQuestionBoxTest, TheButtonsHaveMnemonics)
{
    zumi_test::TestApp();
    const UserMessageHandler previousMessage = SetUserMessageHandler(nullptr);
    const SaveQuestionHandler previousQuestion = SetSaveQuestionHandler(nullptr);
    InstallMessageBoxHandler();
    const struct {
        Qt::Key key;
        SaveChoice answer;
    } cases[] = {
        {Qt::Key_S, SaveChoice::Save}, {Qt::Key_D, SaveChoice::Discard}, {Qt::Key_C, SaveChoice::Cancel}};
    for (const auto& c : cases) {
        QStringList texts;
        bool pressed = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (pressed || box == nullptr || !box->isVisible())
                return;
            pressed = true;
            zumi_test::ShowActive(box); // as a desktop gives a new box the keyboard
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            zumi_test::PressKey(c.key, Qt::AltModifier);
            // Without a mnemonic the key does nothing: Escape ends the box as Cancel.
            QTimer::singleShot(500, box, [box] {
                if (box->isVisible())
                    box->reject();
            });
        });
        timer.start();
        const SaveChoice answer =
            AskSaveDiscardCancel("Save the mapping of Keyboard:1 to keys.cfg?", ZUMI_APP_NAME);
        timer.stop();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(answer, c.answer) << texts.join(QStringLiteral(", ")).toStdString();
        for (const QString& text : texts)
            EXPECT_TRUE(text.contains(QLatin1Char('&'))) << text.toStdString();
    }
    SetUserMessageHandler(previousMessage);
    SetSaveQuestionHandler(previousQuestion);
}

} // namespace
