// Replacing a file's contents where a plain write would succeed: long names,
// another user's file, sticky folders. The owner never changes hands.
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "support/Files.h"
#include "support/TestEnv.h"

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

using zumi_test::Listing;
using zumi_test::ReadBytes;

void WriteBytes(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(zumi_test::WriteBytes(path, bytes)) << path;
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs `body` in a child that has become nobody:nogroup with no other
// groups, and returns its exit status (-1 when it could not change user).
// Makes `path` hold `contents`, owned by `owner`:`group` with `mode`, and
// gives its inode (to tell afterwards whether the file was replaced).
void MakeOwnedFile(const std::string& path, const std::string& contents, uid_t owner, gid_t group,
                   mode_t mode, ino_t* inode)
{
    WriteBytes(path, contents);
    ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    *inode = StatOf(path).st_ino;
}

// The cases `done` reports wrong, one bit each (run as another user, where
// only a number gets back).
template <typename Done> int WrongCases(std::size_t count, Done done)
{
    int bits = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!done(i))
            bits |= 1 << i;
    return bits;
}

int AsNobody(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {NOGROUP};
        if (setgroups(1, groups) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0)
            _exit(255);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// Runs `body` in a child that stays root but may no longer act as the owner
// of every file (no CAP_FOWNER): a sticky folder then refuses it the rename
// over a file of nobody's, while it may still give a new file any owner.
int AsRootWithoutFowner(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            _exit(255);
        data[0].effective &= ~(1u << CAP_FOWNER);
        data[0].permitted &= ~(1u << CAP_FOWNER);
        if (syscall(SYS_capset, &header, data) != 0)
            _exit(255);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// A folder below the test's temporary root that nobody can reach.
std::string SharedDir(const std::string& stem, uid_t owner, mode_t mode)
{
    chmod(zumi_test::TempRoot().c_str(), 0711);
    const std::string dir = zumi_test::MakeTempDir(stem);
    EXPECT_EQ(chown(dir.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(dir.c_str(), mode), 0);
    return dir;
}

// Names up to the system's limit of 255 bytes are saved, new and over an
// old file; the temporary name must not be longer than the name.
TEST(AtomicFile, LongNamesUpToTheLimit)
{
    const std::string dir = zumi_test::MakeTempDir("long");
    for (const std::size_t length : {1u, 200u, 240u, 241u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(ReplaceFileContents(path, "first"));
        EXPECT_EQ(ReadBytes(path), "first");
        EXPECT_TRUE(ReplaceFileContents(path, "second"));
        EXPECT_EQ(ReadBytes(path), "second");
        EXPECT_EQ(Listing(dir), std::vector<std::string>{name});
        unlink(path.c_str());
    }
    // One byte more is no valid name: nothing is made.
    EXPECT_FALSE(ReplaceFileContents(dir + "/" + std::string(256, 'n'), "x"));
    EXPECT_EQ(Listing(dir), std::vector<std::string>{});
}

struct OwnerCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool replaced; // the atomic path (a new inode) was possible and taken
};

// nobody saves into a folder of its own, over files whose owner or group it
// may not give a new file: those are written in place and keep who owns
// them, so the group keeps its write access. Its own file is replaced.
TEST(AtomicFile, OwnerAndGroupStayWhenTheyCannotBeGiven)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up files for another user";
    const std::string dir = SharedDir("owners", NOBODY, 0755);
    const OwnerCase cases[] = {
        {"their-group.cfg", 0, NOGROUP, 0664, false},  // root's, group-writable for nogroup
        {"foreign-group.cfg", NOBODY, 0, 0644, false}, // nobody's, in a group nobody is not in
        {"own.cfg", NOBODY, NOGROUP, 0640, true},
    };
    std::vector<ino_t> inodes(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_NO_FATAL_FAILURE(MakeOwnedFile(dir + "/" + cases[i].name, "old contents, longer than the new",
                                              cases[i].owner, cases[i].group, cases[i].mode, &inodes[i]));
    const int wrong = AsNobody([&] {
        return WrongCases(std::size(cases), [&](std::size_t i) {
            return ReplaceFileContents(dir + "/" + cases[i].name, "new");
        });
    });
    ASSERT_NE(wrong, -1) << "could not become nobody";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const OwnerCase& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrong & (1 << i), 0) << "the save failed";
        const std::string path = dir + "/" + c.name;
        EXPECT_EQ(ReadBytes(path), "new");
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_ino != inodes[i], c.replaced);
    }
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"foreign-group.cfg", "own.cfg", "their-group.cfg"}));
}

// In a sticky folder such as /tmp, nobody may not rename over root's file
// even where it may write it: that file is written in place. A file that
// nobody may not write stays as it is; its own file is replaced.
TEST(AtomicFile, StickyFolderFallsBackToWritingInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up files for another user";
    const std::string dir = SharedDir("sticky", 0, 01777);
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool saved;
        bool replaced;
    };
    const Case cases[] = {
        {"their-writable.cfg", 0, 0666, true, false},
        {"their-readonly.cfg", 0, 0644, false, false},
        {"own.cfg", NOBODY, 0644, true, true},
    };
    std::vector<ino_t> inodes(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_NO_FATAL_FAILURE(MakeOwnedFile(dir + "/" + cases[i].name, "old", cases[i].owner,
                                              cases[i].owner, cases[i].mode, &inodes[i]));
    const int wrong = AsNobody([&] {
        return WrongCases(std::size(cases), [&](std::size_t i) {
            return ReplaceFileContents(dir + "/" + cases[i].name, "new") == cases[i].saved;
        });
    });
    ASSERT_NE(wrong, -1) << "could not become nobody";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrong & (1 << i), 0) << "expected the save to " << (c.saved ? "succeed" : "fail");
        const std::string path = dir + "/" + c.name;
        EXPECT_EQ(ReadBytes(path), c.saved ? "new" : "old");
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_ino != inodes[i], c.replaced);
    }
    EXPECT_EQ(Listing(dir),
              (std::vector<std::string>{"own.cfg", "their-readonly.cfg", "their-writable.cfg"}));
}

// The rename itself refused by a sticky folder, where the owner could be
// given: the file is written in place all the same.
TEST(AtomicFile, StickyRenameRefusedFallsBackToWritingInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop a capability and set up nobody's files";
    const std::string dir = SharedDir("sticky-rename", NOBODY, 01777);
    const std::string path = dir + "/theirs.cfg";
    ino_t inode = 0;
    ASSERT_NO_FATAL_FAILURE(MakeOwnedFile(path, "old", NOBODY, NOGROUP, 0640, &inode));
    const int result = AsRootWithoutFowner([&] { return ReplaceFileContents(path, "new") ? 0 : 1; });
    ASSERT_NE(result, -1) << "could not drop CAP_FOWNER";
    EXPECT_EQ(result, 0) << "the save failed";
    EXPECT_EQ(ReadBytes(path), "new");
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_EQ(st.st_gid, NOGROUP);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"theirs.cfg"});
}

} // namespace
