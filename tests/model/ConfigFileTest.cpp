#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/DevInfo.h"
#include "support/ChildCases.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Mounts.h"
#include "support/TestEnv.h"

namespace {

using zumi_test::Listing;
using zumi_test::ReadBytes;

void WriteBytes(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(zumi_test::WriteBytes(path, bytes)) << path;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A gamepad record whose every slot holds `seed` + slot.
void MakePad(CDevInfo& info, int seed)
{
    info.m_nType = DEVTYPE_PAD;
    for (int i = 0; i < PAD_MSG_SLOTS; ++i)
        info.m_padMsg[i] = static_cast<std::uint8_t>(seed + i);
    for (int i = 0; i < KEY_MSG_SLOTS; ++i)
        info.m_keyMsg[i] = static_cast<std::uint8_t>(seed * 3 + i);
}

std::string FileOf(const CDevInfo& info)
{
    std::ostringstream out;
    EXPECT_EQ(info.WriteConfig(out), 1);
    return out.str();
}

bool SameTables(const CDevInfo& a, const CDevInfo& b)
{
    return std::memcmp(a.m_padMsg, b.m_padMsg, PAD_MSG_SLOTS) == 0 &&
           std::memcmp(a.m_keyMsg, b.m_keyMsg, KEY_MSG_SLOTS) == 0;
}

// A read-only binding of `dir` onto itself, taken off at the end of the test.
class CReadOnlyMount {
public:
    explicit CReadOnlyMount(std::string dir) : m_dir(std::move(dir))
    {
        m_why = zumi_test::BindMount(m_dir, m_dir, true);
    }
    ~CReadOnlyMount()
    {
        if (m_why.empty())
            umount2(m_dir.c_str(), MNT_DETACH);
    }
    // "" when the folder is read-only now, else why not.
    const std::string& Why() const { return m_why; }

private:
    std::string m_dir;
    std::string m_why;
};

// -------------------------------------------------------------------- loading

TEST(ConfigFile, LoadsBothFormatsFromFiles)
{
    const std::string dir = zumi_test::MakeTempDir("load");
    for (const int type : {DEVTYPE_PAD, DEVTYPE_KEYBOARD}) {
        CDevInfo saved;
        MakePad(saved, 7);
        saved.m_nType = type;
        const std::string path = dir + (type == DEVTYPE_PAD ? "/pad.cfg" : "/keys.cfg");
        WriteBytes(path, FileOf(saved));
        CDevInfo loaded;
        MakePad(loaded, 90);
        loaded.m_nType = type;
        EXPECT_EQ(loaded.LoadConfig(path), 1);
        if (type == DEVTYPE_PAD) {
            EXPECT_EQ(0, std::memcmp(loaded.m_padMsg, saved.m_padMsg, 54));
        } else {
            EXPECT_EQ(0, std::memcmp(loaded.m_keyMsg, saved.m_keyMsg, KEY_MSG_SLOTS));
            EXPECT_EQ(loaded.m_padMsg[5], 0);
        }
    }
}

TEST(ConfigFile, FailedLoadLeavesTheMapping)
{
    const std::string dir = zumi_test::MakeTempDir("failed-load");
    CDevInfo keys;
    MakePad(keys, 1);
    keys.m_nType = DEVTYPE_KEYBOARD;
    WriteBytes(dir + "/keys.cfg", FileOf(keys));
    CDevInfo pad;
    MakePad(pad, 2);
    WriteBytes(dir + "/pad.cfg", FileOf(pad));
    mkdir((dir + "/folder.cfg").c_str(), 0755);

    struct Case {
        int type;
        const char* name;
        int result;
    };
    const Case cases[] = {
        {DEVTYPE_PAD, "/missing.cfg", -1},     {DEVTYPE_PAD, "/folder.cfg", -1}, // opens, then fails to read
        {DEVTYPE_PAD, "/keys.cfg", -2},        {DEVTYPE_KEYBOARD, "/missing.cfg", -1},
        {DEVTYPE_KEYBOARD, "/folder.cfg", -1}, {DEVTYPE_KEYBOARD, "/pad.cfg", -2},
    };
    for (const Case& c : cases) {
        CDevInfo record, before;
        MakePad(record, 40);
        MakePad(before, 40);
        record.m_nType = before.m_nType = c.type;
        EXPECT_EQ(record.LoadConfig(dir + c.name), c.result) << c.name;
        EXPECT_TRUE(SameTables(record, before)) << c.name;
    }
}

// -------------------------------------------------------------------- saving

TEST(ConfigFile, SaveCreatesTheFileAndLeavesNothingElse)
{
    const std::string dir = zumi_test::MakeTempDir("save-new");
    const mode_t oldMask = umask(022);
    for (const int type : {DEVTYPE_PAD, DEVTYPE_KEYBOARD}) {
        CDevInfo info;
        MakePad(info, 10);
        info.m_nType = type;
        const std::string path = dir + "/new.cfg";
        unlink(path.c_str());
        EXPECT_EQ(info.SaveConfig(path), 1);
        EXPECT_EQ(ReadBytes(path), FileOf(info));
        EXPECT_EQ(ModeOf(path), 0644u);
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"new.cfg"});
    }
    umask(oldMask);

    // A record of no known kind, and a target that is a folder, fail and create nothing.
    CDevInfo unknown;
    EXPECT_EQ(unknown.SaveConfig(dir + "/unknown.cfg"), -1);
    mkdir((dir + "/folder.cfg").c_str(), 0755);
    CDevInfo pad;
    MakePad(pad, 3);
    EXPECT_EQ(pad.SaveConfig(dir + "/folder.cfg"), -1);
    EXPECT_EQ(pad.SaveConfig(dir + "/no-such-folder/x.cfg"), -1);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"folder.cfg", "new.cfg"}));
}

TEST(ConfigFile, SaveKeepsModeAndOwner)
{
    const std::string dir = zumi_test::MakeTempDir("save-mode");
    const std::string path = dir + "/kept.cfg";
    for (const mode_t mode : {0600u, 0640u, 0604u, 0664u}) {
        WriteBytes(path, "old");
        chmod(path.c_str(), mode);
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        CDevInfo info;
        MakePad(info, static_cast<int>(mode));
        EXPECT_EQ(info.SaveConfig(path), 1);
        EXPECT_EQ(ReadBytes(path), FileOf(info));
        EXPECT_EQ(ModeOf(path), mode);
        if (root) {
            struct stat st {};
            stat(path.c_str(), &st);
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"kept.cfg"});
}

TEST(ConfigFile, SaveWritesThroughSymlinks)
{
    const std::string dir = zumi_test::MakeTempDir("save-link");
    mkdir((dir + "/real").c_str(), 0755);
    WriteBytes(dir + "/real/target.cfg", "old");
    struct Case {
        const char* link;
        const char* pointsAt; // as the link holds it
        const char* file;     // the file that must get the bytes
    };
    const Case cases[] = {
        {"/relative.cfg", "real/target.cfg", "/real/target.cfg"},
        {"/chain.cfg", "relative.cfg", "/real/target.cfg"},
        {"/dangling.cfg", "real/later.cfg", "/real/later.cfg"},
    };
    int seed = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(symlink(c.pointsAt, (dir + c.link).c_str()), 0) << c.link;
        CDevInfo info;
        MakePad(info, ++seed);
        EXPECT_EQ(info.SaveConfig(dir + c.link), 1) << c.link;
        struct stat st {};
        ASSERT_EQ(lstat((dir + c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " stays a link";
        char held[256] = {};
        ASSERT_GT(readlink((dir + c.link).c_str(), held, sizeof held - 1), 0);
        EXPECT_STREQ(held, c.pointsAt);
        EXPECT_EQ(ReadBytes(dir + c.file), FileOf(info)) << c.link;
    }
    EXPECT_EQ(Listing(dir + "/real"), (std::vector<std::string>{"later.cfg", "target.cfg"}));
}

TEST(ConfigFile, SaveKeepsHardLinksTogether)
{
    const std::string dir = zumi_test::MakeTempDir("save-hardlink");
    WriteBytes(dir + "/a.cfg", std::string(2000, 'x')); // longer than the new contents
    ASSERT_EQ(link((dir + "/a.cfg").c_str(), (dir + "/b.cfg").c_str()), 0);
    CDevInfo info;
    MakePad(info, 5);
    EXPECT_EQ(info.SaveConfig(dir + "/a.cfg"), 1);
    EXPECT_EQ(ReadBytes(dir + "/a.cfg"), FileOf(info));
    EXPECT_EQ(ReadBytes(dir + "/b.cfg"), FileOf(info));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a.cfg", "b.cfg"}));
}

TEST(ConfigFile, SaveIntoReadOnlyFolderFailsAndKeepsTheFile)
{
    const std::string dir = zumi_test::MakeTempDir("save-ro");
    CDevInfo old;
    MakePad(old, 1);
    ASSERT_EQ(old.SaveConfig(dir + "/map.cfg"), 1);
    const std::string oldBytes = ReadBytes(dir + "/map.cfg");

    // Root ignores permission bits, so it gets a read-only mount; an
    // ordinary user gets a read-only folder and file.
    std::unique_ptr<CReadOnlyMount> guard;
    if (geteuid() == 0) {
        guard = std::make_unique<CReadOnlyMount>(dir);
        if (!guard->Why().empty())
            GTEST_SKIP() << guard->Why();
    } else {
        chmod((dir + "/map.cfg").c_str(), 0444);
        chmod(dir.c_str(), 0555);
    }
    CDevInfo info;
    MakePad(info, 2);
    EXPECT_EQ(info.SaveConfig(dir + "/map.cfg"), -1);
    EXPECT_EQ(info.SaveConfig(dir + "/new.cfg"), -1);
    EXPECT_EQ(ReadBytes(dir + "/map.cfg"), oldBytes);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"map.cfg"});
    guard.reset();
    chmod(dir.c_str(), 0755);
}

// On a disk with no room left, a mapping saved over a larger or same-size
// one is written in place, as a plain write would be; a new mapping file,
// for which there is no room, fails and leaves nothing behind. The small
// tmpfs lives in a mount namespace of the test's own.
TEST(ConfigFile, SaveOntoFullDevice)
{
    const std::string dir = zumi_test::MakeTempDir("save-full");
    const auto enter = [&] {
        const std::string why = zumi_test::EnterPrivateMounts();
        return why.empty() ? zumi_test::MountTmpfs(dir, "size=8k") : why;
    };
    const zumi_test::ChildReport run = zumi_test::RunInChild(enter, [&] {
        for (const int type : {DEVTYPE_PAD, DEVTYPE_KEYBOARD}) {
            const std::string path = dir + (type == DEVTYPE_PAD ? "/pad.cfg" : "/keys.cfg");
            CDevInfo old;
            MakePad(old, 2);
            old.m_nType = type;
            CDevInfo info;
            MakePad(info, 1);
            info.m_nType = type;
            const int first = old.SaveConfig(path);
            const bool full = zumi_test::FillFileSystem(dir);
            const int over = info.SaveConfig(path);
            const bool holdsNew = ReadBytes(path) == FileOf(info);
            const int fresh = info.SaveConfig(dir + "/new.cfg");
            unlink((dir + "/filler").c_str());
            std::ostringstream line;
            line << "first " << first << ", full " << full << ", no larger "
                 << (FileOf(info).size() <= FileOf(old).size()) << ", over it " << over
                 << ", holds the new mapping " << holdsNew << ", a new file " << fresh << ", folder:";
            for (const std::string& name : Listing(dir))
                line << " " << name;
            zumi_test::ReportLine(line.str());
        }
        return 0;
    });
    if (!run.refused.empty())
        GTEST_SKIP() << run.refused;
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"first 1, full 1, no larger 1, over it 1, holds the new "
                                                   "mapping 1, a new file -1, folder: pad.cfg",
                                                   "first 1, full 1, no larger 1, over it 1, holds the new "
                                                   "mapping 1, a new file -1, folder: keys.cfg pad.cfg"}));
}

// As an ordinary user (root may write anywhere): a file that the user may
// write is saved even where the folder refuses new files (in place, then),
// and a file that the user may not write is left alone even where the folder
// would allow replacing it.
TEST(ConfigFile, SaveFollowsTheFilesOwnPermission)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up files for another user";
    constexpr uid_t USER_ID = 65534;
    chmod(zumi_test::TempRoot().c_str(), 0711);
    const std::string closed = zumi_test::MakeTempDir("closed"); // root's, no new files for the user
    const std::string open = zumi_test::MakeTempDir("open");     // the user's own
    ASSERT_EQ(chown(open.c_str(), USER_ID, USER_ID), 0);

    struct Case {
        std::string path;
        uid_t owner;
        mode_t mode;
        int result;
    };
    const Case cases[] = {
        {closed + "/mine.cfg", USER_ID, 0644, 1},
        {closed + "/theirs.cfg", 0, 0644, -1},
        {open + "/plain.cfg", USER_ID, 0640, 1},
        {open + "/readonly.cfg", USER_ID, 0444, -1},
    };
    const std::size_t count = sizeof cases / sizeof cases[0];
    for (const Case& c : cases) {
        WriteBytes(c.path, "old");
        ASSERT_EQ(chown(c.path.c_str(), c.owner, c.owner), 0);
        chmod(c.path.c_str(), c.mode);
    }
    chmod(closed.c_str(), 0555);

    CDevInfo info;
    MakePad(info, 9);
    zumi_test::ChildProcess child = zumi_test::ChildProcess::Fork(
        [&] {
            if (setgid(USER_ID) != 0 || setuid(USER_ID) != 0)
                return 100;
            int wrong = 0;
            for (std::size_t i = 0; i < count; ++i)
                if (info.SaveConfig(cases[i].path) != cases[i].result)
                    wrong |= 1 << i;
            return wrong;
        },
        {zumi_test::ChildOutput::Inherit, zumi_test::ChildOutput::Inherit, {}});
    ASSERT_TRUE(child.Started());
    const int status = child.Wait();
    chmod(closed.c_str(), 0755);
    ASSERT_TRUE(status >= 0 && status < 128) << "the child ended with " << status;
    ASSERT_NE(status, 100) << "could not become another user";
    for (std::size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(status & (1 << i), 0) << c.path;
        EXPECT_EQ(ReadBytes(c.path), c.result == 1 ? FileOf(info) : "old") << c.path;
        EXPECT_EQ(ModeOf(c.path), c.mode) << c.path;
    }
    EXPECT_EQ(Listing(closed), (std::vector<std::string>{"mine.cfg", "theirs.cfg"}));
    EXPECT_EQ(Listing(open), (std::vector<std::string>{"plain.cfg", "readonly.cfg"}));
}

} // namespace
