// Ctrl+S never empties a mapping file: the document (which holds nothing)
// refuses to be saved over a file that begins with a mapping header, says
// where mappings are saved, and leaves the file as it was.
#include <gtest/gtest.h>

#include <QFile>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ZumiInfo.h"
#include "model/DevInfo.h"
#include "support/MessageCapture.h"
#include "support/TestEnv.h"
#include "ui/MainFrm.h"

namespace {

using Box = zumi_test::MessageCapture::Box;

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

const Box REFUSED{
    "This file holds a button mapping: Ctrl+S would empty it. To save a mapping, select its device "
    "and use Save... under the device list.",
    ZUMI_APP_NAME};

class DocumentSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        frame = std::make_unique<CMainFrame>(zumi_test::TestServices());
        dir = zumi_test::MakeTempDir("docsave");
    }

    // A real mapping file of each kind, as Save... writes it.
    std::string MappingFile(const std::string& name, int type)
    {
        CDevInfo rec;
        rec.m_nType = type;
        rec.m_padMsg[4] = 33;
        rec.m_keyMsg[30] = 44;
        const std::string path = dir + "/" + name;
        EXPECT_EQ(rec.SaveConfig(path), 1);
        return path;
    }

    zumi_test::MessageCapture boxes;
    std::unique_ptr<CMainFrame> frame;
    std::string dir;
};

TEST_F(DocumentSaveTest, SaveAsOverAMappingFileRefusesAndKeepsIt)
{
    for (const std::string& path :
         {MappingFile("pad.cfg", DEVTYPE_PAD), MappingFile("keys.cfg", DEVTYPE_KEYBOARD)}) {
        const std::string before = Bytes(path);
        ASSERT_EQ(before.compare(0, 4, "ZUMI"), 0);
        boxes.Clear();
        zumi_test::ScopedFilePrompt prompt({QString::fromStdString(path)});
        zumi_test::ActionNamed(*frame, "save")->trigger();
        EXPECT_EQ(Bytes(path), before) << path;
        EXPECT_EQ(boxes.Boxes(), std::vector<Box>{REFUSED}) << path;
        // Refused, so not the save target: the next Ctrl+S asks again.
        EXPECT_TRUE(frame->GetDocument().SavePath().isEmpty());
    }
}

// A file chosen earlier that has since become a mapping is refused too.
TEST_F(DocumentSaveTest, SaveToTheChosenFileRefusesOnceItHoldsAMapping)
{
    const std::string path = dir + "/doc.zumi";
    zumi_test::ScopedFilePrompt prompt({QString::fromStdString(path)});
    zumi_test::ActionNamed(*frame, "save")->trigger();
    ASSERT_EQ(frame->GetDocument().SavePath(), QString::fromStdString(path));
    std::ofstream(path, std::ios::binary) << "ZUMI-KB\r\n";
    zumi_test::ActionNamed(*frame, "save")->trigger();
    EXPECT_EQ(Bytes(path), "ZUMI-KB\r\n");
    EXPECT_EQ(boxes.Boxes(), std::vector<Box>{REFUSED});
    EXPECT_EQ(prompt.Kinds().size(), 1u);
}

// Other files are the document's to replace, as before; the header must be
// at the very start.
TEST_F(DocumentSaveTest, OtherFilesAreStillReplaced)
{
    for (const std::string& content : {std::string("notes"), std::string(" ZUMI"), std::string("zumi\r\n"),
                                       std::string("ZUM"), std::string()}) {
        const std::string path = dir + "/other.txt";
        std::ofstream(path, std::ios::binary) << content;
        frame->GetDocument().OnNewDocument();
        zumi_test::ScopedFilePrompt prompt({QString::fromStdString(path)});
        zumi_test::ActionNamed(*frame, "save")->trigger();
        EXPECT_EQ(Bytes(path), "") << content;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
