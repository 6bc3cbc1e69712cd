// The shipped mappings follow the message plan that examples/drive.nqc handles.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "link/RCXProgramFile.h"
#include "model/DevInfo.h"
#include "support/Files.h"
#include "support/Nqc.h"
#include "support/TestEnv.h"

namespace {

// The plan, as drive.nqc's comment gives it.
enum : std::uint8_t { FORWARD = 1, BACK = 2, LEFT = 3, RIGHT = 4, STOP = 5, GRIP_ON = 6, GRIP_OFF = 7 };
const std::set<int> HANDLED_MESSAGES = {FORWARD, BACK, LEFT, RIGHT, STOP, GRIP_ON, GRIP_OFF};

std::string Example(const char* name)
{
    return std::string(ZUMI_EXAMPLES_DIR) + "/" + name;
}

TEST(Examples, GamepadMappingFollowsThePlan)
{
    CDevInfo pad;
    pad.m_nType = DEVTYPE_PAD;
    ASSERT_EQ(pad.LoadConfig(Example("drive-gamepad.cfg")), 1);

    struct Row {
        int control; // 0 Up, 1 Down, 2 Right, 3 Left, 4 + n Button n+1
        int make;
        int brk;
    };
    const Row plan[] = {{0, FORWARD, STOP}, {1, BACK, STOP}, {2, RIGHT, STOP},
                        {3, LEFT, STOP},    {4, GRIP_ON, 0}, {5, GRIP_OFF, 0}};
    for (const Row& r : plan) {
        EXPECT_EQ(pad.m_padMsg[r.control], r.make) << "control " << r.control;
        EXPECT_EQ(pad.m_padMsg[r.control + 24], r.brk) << "control " << r.control;
    }
    // Nothing else sends anything, and everything that is sent is handled on the brick.
    for (int slot = 0; slot < 48; ++slot) {
        const int m = pad.m_padMsg[slot];
        if (m != 0) {
            EXPECT_TRUE(HANDLED_MESSAGES.count(m)) << "slot " << slot << " sends unhandled " << m;
        }
    }
    int mapped = 0;
    for (int slot = 0; slot < 48; ++slot)
        mapped += pad.m_padMsg[slot] != 0;
    EXPECT_EQ(mapped, 10);
}

TEST(Examples, KeyboardMappingFollowsThePlan)
{
    CDevInfo kb;
    kb.m_nType = DEVTYPE_KEYBOARD;
    ASSERT_EQ(kb.LoadConfig(Example("drive-keyboard.cfg")), 1);

    struct Row {
        int code;
        const char* name;
        int make;
        int brk;
    };
    const Row plan[] = {{17, "W", FORWARD, STOP},
                        {31, "S", BACK, STOP},
                        {30, "A", LEFT, STOP},
                        {32, "D", RIGHT, STOP},
                        {57, "Space", GRIP_ON, GRIP_OFF}};
    int mapped = 0;
    for (const Row& r : plan) {
        EXPECT_STREQ(GetKeyName(r.code), r.name);
        EXPECT_EQ(kb.m_keyMsg[r.code], r.make) << r.name;
        EXPECT_EQ(kb.m_keyMsg[120 + r.code], r.brk) << r.name;
    }
    for (int slot = 0; slot < 240; ++slot) {
        const int m = kb.m_keyMsg[slot];
        if (m != 0) {
            ++mapped;
            EXPECT_TRUE(HANDLED_MESSAGES.count(m)) << "slot " << slot << " sends unhandled " << m;
        }
    }
    EXPECT_EQ(mapped, 10);
}

TEST(Examples, MappingsAreRejectedByTheOtherDeviceKind)
{
    CDevInfo pad;
    pad.m_nType = DEVTYPE_PAD;
    EXPECT_EQ(pad.LoadConfig(Example("drive-keyboard.cfg")), -2);
    CDevInfo kb;
    kb.m_nType = DEVTYPE_KEYBOARD;
    EXPECT_EQ(kb.LoadConfig(Example("drive-gamepad.cfg")), -2);
}

// make run and make demo start the brick with the committed drive.rcx; it
// must be what nqc makes of drive.nqc today.
TEST(Examples, DriveRcxIsWhatNqcCompilesFromDriveNqc)
{
    const std::string committed = zumi_test::ReadBytes(Example("drive.rcx"));
    CRCXProgramFile program;
    std::string error;
    ASSERT_TRUE(CRCXProgramFile::Load(Example("drive.rcx"), program, error)) << error;
    EXPECT_EQ(program.target, CRCXProgramFile::TARGET_RCX2);
    EXPECT_EQ(program.Count(CRCXProgramFile::ChunkType::Task), 1u);
    EXPECT_EQ(program.Count(CRCXProgramFile::ChunkType::Subroutine), 0u);
    ASSERT_NE(program.Find(CRCXProgramFile::ChunkType::Task, 0), nullptr);
    EXPECT_EQ(program.Find(CRCXProgramFile::ChunkType::Task, 0)->code.size(), 119u);

    if (!zumi_test::NqcInstalled())
        GTEST_SKIP() << "nqc is not installed (scripts/install-deps nqc)";
    const std::string fresh = zumi_test::MakeTempDir("drive") + "/drive.rcx";
    std::string log;
    ASSERT_TRUE(zumi_test::CompileNqc(zumi_test::ReadBytes(Example("drive.nqc")), fresh, &log)) << log;
    EXPECT_EQ(zumi_test::ReadBytes(fresh), committed)
        << "examples/drive.rcx is out of date: nqc -TRCX2 -Oexamples/drive.rcx examples/drive.nqc";
}

} // namespace
