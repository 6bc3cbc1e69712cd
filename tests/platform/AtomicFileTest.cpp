// Replacing a file's contents where a plain write would succeed: long names,
// another user's file, sticky folders, a full disk, a bind-mounted file, a
// write-only file, ACLs and extended attributes. The owner never changes hands.
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "support/ChildCases.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Mounts.h"
#include "support/TestEnv.h"

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

using zumi_test::Listing;
using zumi_test::ReadBytes;

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Makes `path` hold `bytes` with `mode`; its inode, or 0 where that failed.
ino_t MakeFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    struct stat st {};
    if (!zumi_test::WriteBytes(path, bytes) || chmod(path.c_str(), mode) != 0 || stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_ino;
}

// As MakeFile, and owned by `owner`:`group`.
void MakeOwnedFile(const std::string& path, const std::string& contents, uid_t owner, gid_t group,
                   mode_t mode, ino_t* inode)
{
    *inode = MakeFile(path, contents, mode);
    ASSERT_NE(*inode, 0u) << path;
    ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path;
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

// Makes a forked child nobody:nogroup with no other groups (see RunInChild).
std::string BecomeNobody()
{
    const gid_t groups[] = {NOGROUP};
    if (setgroups(1, groups) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0)
        return std::string("could not become nobody: ") + std::strerror(errno);
    return "";
}

// Leaves a forked child root but no longer able to act as the owner of every
// file (no CAP_FOWNER): a sticky folder then refuses it the rename over a
// file of nobody's, while it may still give a new file any owner.
std::string DropFowner()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return std::string("capget: ") + std::strerror(errno);
    data[0].effective &= ~(1u << CAP_FOWNER);
    data[0].permitted &= ~(1u << CAP_FOWNER);
    if (syscall(SYS_capset, &header, data) != 0)
        return std::string("could not drop CAP_FOWNER: ") + std::strerror(errno);
    return "";
}

// The wrong-case bits a child returned; fails the test where it did not run.
int WrongBits(const zumi_test::ChildReport& run)
{
    EXPECT_EQ(run.refused, "");
    EXPECT_TRUE(run.status >= 0 && run.status < 128) << "the child ended with " << run.status;
    return run.refused.empty() && run.status >= 0 && run.status < 128 ? run.status : -1;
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

// What a save left behind, in one line that a child can report and a test
// compare whole.
struct Outcome {
    bool saved;
    int error;         // errno of a failed save
    std::string holds; // "the new bytes", "the old bytes", "other bytes" or "nothing"
    mode_t mode;
    bool sameFile; // the inode the file had before the save

    std::string Line() const
    {
        std::ostringstream line;
        line << (saved ? std::string("saved") : std::string("failed: ") + std::strerror(error)) << "; holds "
             << holds;
        if (holds != "nothing")
            line << ", mode " << std::oct << mode << ", " << (sameFile ? "same file" : "new file");
        return line.str();
    }
};

// The state of `path` after a save of `newBytes` over `oldBytes` in `inode`.
Outcome Observe(bool saved, int error, const std::string& path, const std::string& oldBytes,
                const std::string& newBytes, ino_t inode)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {saved, error, "nothing", 0, false};
    const std::string now = ReadBytes(path);
    const char* holds = now == newBytes ? "the new bytes" : now == oldBytes ? "the old bytes" : "other bytes";
    return {saved, error, holds, st.st_mode & 07777, st.st_ino == inode};
}

Outcome SaveAndObserve(const std::string& path, const std::string& oldBytes, const std::string& newBytes,
                       ino_t inode)
{
    errno = 0;
    const bool saved = ReplaceFileContents(path, newBytes);
    const int error = saved ? 0 : errno;
    return Observe(saved, error, path, oldBytes, newBytes, inode);
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : " ") + name;
    return all;
}

// Saves `bytes` to each of `paths` as nobody; the errno of each save, 0 where
// it worked. Empty where the child did not run (the test has failed then).
std::vector<int> SaveAsNobody(const std::vector<std::string>& paths, const std::string& bytes)
{
    const zumi_test::ChildReport run = zumi_test::RunInChild(BecomeNobody, [&] {
        for (const std::string& path : paths) {
            errno = 0;
            zumi_test::ReportLine(std::to_string(ReplaceFileContents(path, bytes) ? 0 : errno));
        }
        return 0;
    });
    EXPECT_EQ(run.refused, "");
    EXPECT_EQ(run.lines.size(), paths.size()) << Joined(run.lines);
    std::vector<int> errors;
    if (run.refused.empty() && run.status == 0 && run.lines.size() == paths.size())
        for (const std::string& line : run.lines)
            errors.push_back(std::stoi(line));
    return errors;
}

// Runs a tool to its end, its output discarded: its exit status, -1 when it
// did not start.
int RunTool(const std::vector<std::string>& argv)
{
    zumi_test::ChildProcess tool(argv,
                                 {zumi_test::ChildOutput::Discard, zumi_test::ChildOutput::Inherit, {}});
    return tool.Started() ? tool.Wait() : -1;
}

// "" where files in `dir` can hold an ACL and user attributes set with the
// usual tools, else why not.
std::string AttributeSupport(const std::string& dir)
{
    const std::string probe = dir + "/probe";
    if (!zumi_test::WriteBytes(probe, ""))
        return "cannot make " + probe;
    const int acl = RunTool({"setfacl", "-m", "u:nobody:r", probe});
    const int attribute = RunTool({"setfattr", "-n", "user.probe", "-v", "1", probe});
    unlink(probe.c_str());
    if (acl == -1 || attribute == -1)
        return "setfacl or setfattr is missing (packages acl and attr)";
    if (acl != 0 || attribute != 0)
        return "the file system of " + dir + " keeps no ACLs or no user attributes";
    return "";
}

// A file's extended attributes, its ACL included, as "name=value" with the
// value in hex, sorted by name; "" for none.
std::string AttributesOf(const std::string& path)
{
    std::string names(65536, '\0');
    const ssize_t size = listxattr(path.c_str(), &names[0], names.size());
    if (size < 0)
        return std::string("cannot list: ") + std::strerror(errno);
    std::vector<std::string> entries;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        unsigned char value[65536];
        const ssize_t length = getxattr(path.c_str(), name.c_str(), value, sizeof value);
        std::ostringstream entry;
        entry << name << "=" << std::hex;
        for (ssize_t i = 0; i < length; ++i)
            entry << (value[i] >> 4) << (value[i] & 15);
        entries.push_back(entry.str());
    }
    std::sort(entries.begin(), entries.end());
    return Joined(entries);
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
    const int wrong = WrongBits(zumi_test::RunInChild(BecomeNobody, [&] {
        return WrongCases(std::size(cases), [&](std::size_t i) {
            return ReplaceFileContents(dir + "/" + cases[i].name, "new");
        });
    }));
    ASSERT_NE(wrong, -1);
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
    const int wrong = WrongBits(zumi_test::RunInChild(BecomeNobody, [&] {
        return WrongCases(std::size(cases), [&](std::size_t i) {
            return ReplaceFileContents(dir + "/" + cases[i].name, "new") == cases[i].saved;
        });
    }));
    ASSERT_NE(wrong, -1);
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
    const int result = WrongBits(
        zumi_test::RunInChild(DropFowner, [&] { return ReplaceFileContents(path, "new") ? 0 : 1; }));
    ASSERT_NE(result, -1);
    EXPECT_EQ(result, 0) << "the save failed";
    EXPECT_EQ(ReadBytes(path), "new");
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_EQ(st.st_gid, NOGROUP);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"theirs.cfg"});
}

// A disk too full for a second copy of the file, where a plain write still
// fits: the file is written in place. Each case has a small tmpfs of its
// own, in a mount namespace of the test's own.
TEST(AtomicFile, FullDiskFallsBackToWritingInPlace)
{
    struct Case {
        const char* name;
        const char* options; // of the tmpfs: 8k is two pages, the old file takes one
        std::size_t oldSize; // 0: no old file
        std::size_t newSize;
        bool fill; // nothing left on the disk before the save
        Outcome outcome;
        const char* folder;
    };
    const Outcome inPlace{true, 0, "the new bytes", 0640, true};
    const Outcome kept{false, ENOSPC, "the old bytes", 0640, true};
    const Case cases[] = {
        {"smaller", "size=8k", 1500, 1000, true, inPlace, "filler map.cfg"},
        {"as large", "size=8k", 1500, 1500, true, inPlace, "filler map.cfg"},
        {"larger, same page", "size=8k", 1000, 3000, true, inPlace, "filler map.cfg"},
        {"no room for more", "size=8k", 1000, 6000, true, kept, "filler map.cfg"},
        {"no inode left", "size=64k,nr_inodes=2", 1500, 1000, false, inPlace, "map.cfg"},
        {"a new file", "size=8k", 0, 1000, true, {false, ENOSPC, "nothing", 0, false}, "filler"},
    };
    const std::string root = zumi_test::MakeTempDir("full");
    const zumi_test::ChildReport run = zumi_test::RunInChild(zumi_test::EnterPrivateMounts, [&] {
        for (const Case& c : cases) {
            const std::string dir = root + "/" + c.name;
            mkdir(dir.c_str(), 0755);
            const std::string why = zumi_test::MountTmpfs(dir, c.options);
            if (!why.empty()) {
                zumi_test::ReportLine(why);
                continue;
            }
            const std::string path = dir + "/map.cfg";
            const std::string oldBytes(c.oldSize, 'o');
            const std::string newBytes(c.newSize, 'n');
            const ino_t inode = c.oldSize > 0 ? MakeFile(path, oldBytes, 0640) : 0;
            if (c.fill && !zumi_test::FillFileSystem(dir))
                zumi_test::ReportLine("the disk did not fill up");
            zumi_test::ReportLine(SaveAndObserve(path, oldBytes, newBytes, inode).Line() +
                                  "; folder: " + Joined(Listing(dir)));
        }
        return 0;
    });
    if (!run.refused.empty())
        GTEST_SKIP() << run.refused;
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), std::size(cases)) << Joined(run.lines);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(run.lines[i], cases[i].outcome.Line() + "; folder: " + cases[i].folder) << cases[i].name;
}

// A file bind-mounted onto the target cannot be renamed over (EBUSY): the
// bytes go into the bound file itself. A read-only binding stays as it is.
TEST(AtomicFile, BindMountedFileIsWrittenInPlace)
{
    struct Case {
        const char* name;
        bool readOnly;
        Outcome outcome;
    };
    const Case cases[] = {
        {"writable", false, {true, 0, "the new bytes", 0640, true}},
        {"read-only", true, {false, EROFS, "the old bytes", 0640, true}},
    };
    const std::string dir = zumi_test::MakeTempDir("bind");
    const zumi_test::ChildReport run = zumi_test::RunInChild(zumi_test::EnterPrivateMounts, [&] {
        for (const Case& c : cases) {
            const std::string source = dir + "/" + c.name + "-source.cfg";
            const std::string target = dir + "/" + c.name + ".cfg";
            MakeFile(source, "old", 0640);
            MakeFile(target, "the target's own", 0600);
            const std::string why = zumi_test::BindMount(source, target, c.readOnly);
            if (!why.empty()) {
                zumi_test::ReportLine(why);
                continue;
            }
            const std::string outcome = SaveAndObserve(target, "old", "new", StatOf(target).st_ino).Line();
            zumi_test::ReportLine(outcome + "; the source holds " + ReadBytes(source));
        }
        zumi_test::ReportLine("folder: " + Joined(Listing(dir)));
        return 0;
    });
    if (!run.refused.empty())
        GTEST_SKIP() << run.refused;
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), std::size(cases) + 1) << Joined(run.lines);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(run.lines[i],
                  cases[i].outcome.Line() + "; the source holds " + (cases[i].outcome.saved ? "new" : "old"))
            << cases[i].name;
    EXPECT_EQ(run.lines.back(),
              "folder: read-only-source.cfg read-only.cfg writable-source.cfg writable.cfg");
}

// A file that its owner may write but not read (0220): where it must be
// written in place (a second hard link, a folder that refuses new files) it
// is written without reading the old bytes first.
TEST(AtomicFile, WriteOnlyFileIsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up files for another user";
    const std::string own = SharedDir("write-only", NOBODY, 0755);
    const std::string closed = SharedDir("write-only-closed", 0, 0755);
    const std::string paths[] = {own + "/linked.cfg", closed + "/map.cfg"};
    ino_t inodes[std::size(paths)] = {};
    for (std::size_t i = 0; i < std::size(paths); ++i)
        ASSERT_NO_FATAL_FAILURE(MakeOwnedFile(paths[i], "old contents", NOBODY, NOGROUP, 0220, &inodes[i]));
    ASSERT_EQ(link(paths[0].c_str(), (own + "/second-name.cfg").c_str()), 0);

    const std::vector<int> errors = SaveAsNobody({std::begin(paths), std::end(paths)}, "new");
    ASSERT_EQ(errors.size(), std::size(paths));
    for (std::size_t i = 0; i < std::size(paths); ++i)
        EXPECT_EQ(Observe(errors[i] == 0, errors[i], paths[i], "old contents", "new", inodes[i]).Line(),
                  (Outcome{true, 0, "the new bytes", 0220, true}.Line()))
            << paths[i];
    EXPECT_EQ(ReadBytes(own + "/second-name.cfg"), "new");
    EXPECT_EQ(Listing(own), (std::vector<std::string>{"linked.cfg", "second-name.cfg"}));
    EXPECT_EQ(Listing(closed), std::vector<std::string>{"map.cfg"});
}

// The ACL and the user attributes go with the new bytes onto the new file, so
// a file whose ACL gives one user write access keeps it, and its group (r--
// under a mask of rw-, shown as 0660) gains none. A folder's default ACL
// gives the new file nothing its old file did not have.
TEST(AtomicFile, AclAndAttributesSurviveTheReplace)
{
    const std::string plain = zumi_test::MakeTempDir("attributes");
    const std::string inheriting = zumi_test::MakeTempDir("attributes-inheriting");
    const std::string why = AttributeSupport(plain);
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(RunTool({"setfacl", "-d", "-m", "u:nobody:rw", inheriting}), 0);
    struct Case {
        const char* name;
        const std::string& dir;
        mode_t mode;
        const char* acl;       // setfacl -m; none: the ACL is taken off (setfacl -b)
        const char* attribute; // a user attribute set with setfattr
    };
    const Case cases[] = {
        {"acl.cfg", plain, 0640, "u:nobody:rw", nullptr},
        {"attribute.cfg", plain, 0644, nullptr, "user.origin"},
        {"both.cfg", inheriting, 0640, "g:nogroup:rw", "user.origin"},
        {"none.cfg", inheriting, 0640, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.dir + "/" + c.name;
        const ino_t inode = MakeFile(path, "old", c.mode);
        ASSERT_NE(inode, 0u);
        ASSERT_EQ(RunTool(c.acl ? std::vector<std::string>{"setfacl", "-m", c.acl, path}
                                : std::vector<std::string>{"setfacl", "-b", path}),
                  0);
        if (c.attribute) {
            ASSERT_EQ(RunTool({"setfattr", "-n", c.attribute, "-v", "garage", path}), 0);
        }
        const std::string attributes = AttributesOf(path);
        EXPECT_EQ(attributes.empty(), !c.acl && !c.attribute) << attributes;
        const mode_t mode = StatOf(path).st_mode & 07777;

        EXPECT_EQ(SaveAndObserve(path, "old", "new", inode).Line(),
                  (Outcome{true, 0, "the new bytes", mode, false}.Line()));
        EXPECT_EQ(AttributesOf(path), attributes);
    }
    EXPECT_EQ(Listing(plain), (std::vector<std::string>{"acl.cfg", "attribute.cfg"}));
    EXPECT_EQ(Listing(inheriting), (std::vector<std::string>{"both.cfg", "none.cfg"}));
}

// A user attribute that the saving user may not read (a write-only file)
// cannot go onto a new file: the file is written in place and keeps it.
TEST(AtomicFile, AttributesThatCannotBeCopiedMeanWritingInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up files for another user";
    const std::string dir = SharedDir("attributes-unreadable", NOBODY, 0755);
    const std::string why = AttributeSupport(dir);
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::string path = dir + "/map.cfg";
    ino_t inode = 0;
    ASSERT_NO_FATAL_FAILURE(MakeOwnedFile(path, "old contents", NOBODY, NOGROUP, 0220, &inode));
    ASSERT_EQ(RunTool({"setfattr", "-n", "user.origin", "-v", "garage", path}), 0);
    const std::string attributes = AttributesOf(path);

    const std::vector<int> errors = SaveAsNobody({path}, "new");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Observe(errors[0] == 0, errors[0], path, "old contents", "new", inode).Line(),
              (Outcome{true, 0, "the new bytes", 0220, true}.Line()));
    EXPECT_EQ(AttributesOf(path), attributes);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"map.cfg"});
}

} // namespace
