// The detail line for a port that cannot be opened, and the errno that leads
// to it, measured on a real pty the user may not open.
#include <gtest/gtest.h>

#include "link/RCXComm.h"
#include "platform/PortAdvice.h"
#include "support/ChildProcess.h"
#include "support/Pty.h"
#include "support/TestEnv.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One row of the errno table: PortOpenAdvice is called with err and target, and the line it
// returns must hold every string in says and none in notSays. name becomes the gtest case name
// through the lambda at the end of INSTANTIATE_TEST_SUITE_P.
struct AdviceCase {
    const char* name;
    int err;
    // The tower flag in the target, not only the path, decides whether the tower wording (udev
    // rule, legousbtower driver) or the serial wording is chosen.
    PortTarget target;
    std::vector<std::string> says;    // each of these appears in the line
    std::vector<std::string> notSays; // none of these does
};

// Lets gtest print a failing case by its name instead of as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const AdviceCase& c)
{
    return os << c.name;
}

class Advice : public ::testing::TestWithParam<AdviceCase> {};

// Matches phrases, not the whole text, so the wording around the key phrases may change without
// breaking the test.
TEST_P(Advice, SaysWhyAndWhatToDo)
{
    const AdviceCase& c = GetParam();
    // The two-argument call uses the default context, the one that (as AdviceAfterAPick shows)
    // ends menu-related lines with "Pick the port under RC > Change Com Port.".
    const std::string line = PortOpenAdvice(c.err, c.target);
    for (const std::string& s : c.says)
        EXPECT_NE(line.find(s), std::string::npos) << "missing \"" << s << "\" in: " << line;
    for (const std::string& s : c.notSays)
        EXPECT_EQ(line.find(s), std::string::npos) << "unexpected \"" << s << "\" in: " << line;
    // The advice must stay on one line: WithPortAdvice joins it to other text with a newline, as
    // tested below, so a newline inside would break that two-line shape.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
}

// Only USB_TOWER has the tower flag set; SERIAL and ADAPTER differ only in path, to show the path
// is echoed in the line.
const PortTarget SERIAL{"/dev/ttyS0", false};
const PortTarget ADAPTER{"/dev/ttyUSB0", false};
const PortTarget USB_TOWER{"/dev/usb/legousbtower0", true};

// The notSays lists guard against advice meant for another case, for example no "dialout" for the
// tower and no "udev" when the port is only busy. no_port_chosen checks that an empty path gives
// "No port is chosen" rather than a sentence ending in a bare path.
INSTANTIATE_TEST_SUITE_P(
    Errors, Advice,
    ::testing::Values(
        AdviceCase{"usb_tower_permission",
                   EACCES,
                   USB_TOWER,
                   {"/dev/usb/legousbtower0", "udev rule", USB_TOWER_UDEV_RULE},
                   {"dialout"}},
        AdviceCase{
            "serial_busy", EBUSY, SERIAL, {"/dev/ttyS0", "another program", "Close"}, {"dialout", "udev"}},
        AdviceCase{"usb_tower_busy", EBUSY, USB_TOWER, {"another program", "Close"}, {"dialout", "udev"}},
        AdviceCase{"serial_missing",
                   ENOENT,
                   SERIAL,
                   {"/dev/ttyS0", "Is the tower plugged in?", "Pick the port under RC > Change Com Port."},
                   {"dialout", "legousbtower"}},
        AdviceCase{
            "serial_no_device", ENXIO, ADAPTER, {"/dev/ttyUSB0", "Is the tower plugged in?"}, {"dialout"}},
        AdviceCase{
            "serial_no_driver", ENODEV, SERIAL, {"Is the tower plugged in?", "RC > Change Com Port"}, {}},
        AdviceCase{"usb_tower_missing",
                   ENOENT,
                   USB_TOWER,
                   {"no USB tower", "Is the tower plugged in?", "legousbtower driver"},
                   {"dialout"}},
        AdviceCase{
            "not_a_tty", ENOTTY, SERIAL, {"/dev/ttyS0", "not a tower or serial device", "RC > Change"}, {}},
        AdviceCase{
            "settings_refused", EINVAL, ADAPTER, {"/dev/ttyUSB0", "2400 baud", "not a tower or serial"}, {}},
        AdviceCase{"io_error",
                   EIO,
                   SERIAL,
                   {"/dev/ttyS0", "input/output error", "plug it in again"},
                   {"dialout", "udev"}},
        AdviceCase{"folder", EISDIR, SERIAL, {"/dev/ttyS0", "is a folder", "RC > Change Com Port"}, {}},
        AdviceCase{"not_folder", ENOTDIR, SERIAL, {"/dev/ttyS0", "not a folder"}, {}},
        AdviceCase{"link_loop", ELOOP, SERIAL, {"/dev/ttyS0", "loop of symbolic links"}, {}},
        AdviceCase{"name_too_long", ENAMETOOLONG, SERIAL, {"too long", "RC > Change Com Port"}, {}},
        AdviceCase{"read_only", EROFS, SERIAL, {"/dev/ttyS0", "read-only"}, {}},
        AdviceCase{"running_program", ETXTBSY, SERIAL, {"/dev/ttyS0", "not a device"}, {}},
        AdviceCase{"too_many_here", EMFILE, SERIAL, {"/dev/ttyS0", "too many files", "start it again"}, {}},
        AdviceCase{"too_many_system", ENFILE, SERIAL, {"/dev/ttyS0", "short of resources", "Close some"}, {}},
        AdviceCase{"interrupted", EINTR, SERIAL, {"/dev/ttyS0", "interrupted", "Try again"}, {}},
        AdviceCase{"no_port_chosen",
                   ENOENT,
                   PortTarget{"", false},
                   {"No port is chosen", "RC > Change Com Port"},
                   {"There is no device at ."}},
        AdviceCase{"other_error",
                   EPROTO,
                   SERIAL,
                   {"/dev/ttyS0", "Protocol error", "RC > Change Com Port"},
                   {"dialout", "udev"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The errnos an open of the port (O_RDWR | O_NOCTTY | O_NONBLOCK, no
// O_CREAT), its lock and its line set-up can give: each has a line of its own,
// not the fallback that only repeats the system's text.
TEST(AdviceEveryErrno, EachHasItsOwnLine)
{
    // EPROTO is left out on purpose: it is the fallback case in the table above, whose line
    // carries the system text "Protocol error".
    for (int err : {EACCES,    EPERM,  EBUSY,   ENOENT, ENODEV,       ENXIO, ENOTTY,  EINVAL,
                    EIO,       EISDIR, ENOTDIR, ELOOP,  ENAMETOOLONG, EROFS, ETXTBSY, EFBIG,
                    EOVERFLOW, EMFILE, ENFILE,  ENOLCK, ENOMEM,       EINTR, EAGAIN}) {
        const std::string line = PortOpenAdvice(err, SERIAL);
        // strerror names the failing errno, since this loop has no case names.
        EXPECT_FALSE(line.empty()) << std::strerror(err);
        // rfind(s, 0) is a starts-with test; a line that begins "Cannot open" is taken as the
        // fallback form, so each errno here must have wording of its own.
        EXPECT_NE(line.rfind("Cannot open", 0), 0u) << std::strerror(err) << ": " << line;
    }
}

// Where the user has just picked the port under RC > Change Com Port, no
// line sends them there again; each says instead what else to try.
TEST(AdviceAfterAPick, SaysWhatElseToTry)
{
    // The errnos whose default line ends with the Change Com Port hint; EPROTO is included because
    // the fallback carries the hint too.
    for (int err : {ENOENT, ENODEV, ENXIO, ENOTTY, EINVAL, EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, EROFS,
                    ETXTBSY, EFBIG, EOVERFLOW, EPROTO}) {
        const std::string opened = PortOpenAdvice(err, SERIAL);
        // ChangedPort marks a port the user has just picked from that menu.
        const std::string picked = PortOpenAdvice(err, SERIAL, PortAdviceContext::ChangedPort);
        EXPECT_NE(opened.find("Pick the port under RC > Change Com Port."), std::string::npos) << opened;
        EXPECT_EQ(picked.find("RC > Change Com Port"), std::string::npos) << picked;
        EXPECT_NE(picked.find("Try another port, or check the tower"), std::string::npos) << picked;
        // The reason itself stays the same.
        const std::string reason = opened.substr(0, opened.find("Pick the port"));
        // The picked line must start with that same reason; only the closing hint may differ.
        EXPECT_EQ(picked.rfind(reason, 0), 0u) << picked;
    }
    // Lines that never sent the user to the menu stay as they are.
    for (int err : {EBUSY, EIO, EMFILE, EINTR})
        EXPECT_EQ(PortOpenAdvice(err, SERIAL, PortAdviceContext::ChangedPort), PortOpenAdvice(err, SERIAL));
}

// WithPortAdvice puts the given text first, then a newline, then the advice.
TEST(AdviceWithText, AddsTheAdviceAsASecondLine)
{
    EXPECT_EQ(WithPortAdvice("RCXComms SetCommState()", ENOTTY, SERIAL),
              "RCXComms SetCommState()\n" + PortOpenAdvice(ENOTTY, SERIAL));
    // The name COM1 is resolved before the advice is built, so it gives the same line as SERIAL's
    // /dev/ttyS0.
    EXPECT_EQ(WithPortAdvice("Unable to change com port to COM1", ENOENT, std::string("COM1"),
                             PortAdviceContext::ChangedPort),
              "Unable to change com port to COM1\n" +
                  PortOpenAdvice(ENOENT, SERIAL, PortAdviceContext::ChangedPort));
    // With errno 0 the advice is empty and the text comes back alone, with no trailing newline.
    EXPECT_EQ(WithPortAdvice("no error", 0, SERIAL), "no error");
}

// The permission advice, for each way a node may be closed to the user.
struct PermissionCase {
    const char* name;
    PortTarget target;
    // What was read from the node: mode, owner, group and how the user stands to it.
    PortNodeAccess access;
    std::vector<std::string> says;
    std::vector<std::string> notSays;
};

std::ostream& operator<<(std::ostream& os, const PermissionCase& c)
{
    return os << c.name;
}

class Permission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Permission, IsTrueForTheNode)
{
    const PermissionCase& c = GetParam();
    // PermissionAdvice takes the node facts directly, so these cases need no real device.
    const std::string line = PermissionAdvice(c.target, c.access);
    for (const std::string& s : c.says)
        EXPECT_NE(line.find(s), std::string::npos) << "missing \"" << s << "\" in: " << line;
    for (const std::string& s : c.notSays)
        EXPECT_EQ(line.find(s), std::string::npos) << "unexpected \"" << s << "\" in: " << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
}

// Sets known to true, so only PortNodeAccess{} stands for a node that was not read. The defaults
// of mine, member and session describe a user who neither owns the node nor is in its group.
PortNodeAccess Node(unsigned mode, const char* owner, const char* group, bool mine = false,
                    bool member = false, bool session = false)
{
    PortNodeAccess a;
    a.known = true;
    a.mode = mode;
    a.owner = owner;
    a.group = group;
    a.ownedByUser = mine;
    a.userInGroup = member;
    a.sessionHasGroup = session;
    return a;
}

// Each case is a way the node can be closed: a group with read and write (join it, with the
// usermod command); a member whose session began before joining (log out and in); a mode that
// gives the group no write, or a group of root (owner-only wording with the octal mode); the
// user's own node without rights (chmod); an unread node (ask); and the tower (udev rule whatever
// the mode).
INSTANTIATE_TEST_SUITE_P(
    Nodes, Permission,
    ::testing::Values(
        PermissionCase{"dialout_group",
                       SERIAL,
                       Node(0660, "root", "dialout"),
                       {"/dev/ttyS0", "Join the dialout group", "sudo usermod -aG dialout $USER", "log out"},
                       {"Only", "udev"}},
        PermissionCase{"uucp_group",
                       ADAPTER,
                       Node(0660, "root", "uucp"),
                       {"/dev/ttyUSB0", "Join the uucp group", "usermod -aG uucp"},
                       {"dialout"}},
        PermissionCase{"joined_since_login",
                       SERIAL,
                       Node(0660, "root", "dialout", false, true, false),
                       {"joined the dialout group after this session began", "log out and in again"},
                       {"usermod"}},
        PermissionCase{"root_only",
                       SERIAL,
                       Node(0600, "root", "root"),
                       {"Only its owner, root,", "/dev/ttyS0", "0600", "udev rule"},
                       {"Join the", "usermod"}},
        PermissionCase{"root_group_does_not_help",
                       SERIAL,
                       Node(0660, "root", "root"),
                       {"/dev/ttyS0", "0660"},
                       {"Join the root group", "usermod"}},
        PermissionCase{"group_may_only_read",
                       SERIAL,
                       Node(0640, "root", "dialout"),
                       {"Only its owner, root,", "0640"},
                       {"Join the"}},
        PermissionCase{"another_users_node",
                       ADAPTER,
                       Node(0600, "alice", "alice"),
                       {"Only its owner, alice,", "/dev/ttyUSB0"},
                       {"Join the", "dialout group ("}},
        PermissionCase{"own_node_without_rights",
                       ADAPTER,
                       Node(0400, "bob", "bob", true),
                       {"although it is yours", "chmod u+rw /dev/ttyUSB0"},
                       {"Join the", "Only"}},
        PermissionCase{"not_looked_at",
                       SERIAL,
                       PortNodeAccess{},
                       {"No permission to use /dev/ttyS0", "Ask"},
                       {"dialout", "Only"}},
        PermissionCase{"usb_tower",
                       USB_TOWER,
                       Node(0600, "root", "root"),
                       {"/dev/usb/legousbtower0", "udev rule", USB_TOWER_UDEV_RULE},
                       {"dialout", "Only"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What ReadPortNodeAccess sees on a real node: its mode, and the user's own
// name as its owner.
TEST(PortNodeAccessOnAFile, ReadsModeOwnerAndGroup)
{
    // The file is made by the test's own user, so its owner and group are that user's effective
    // ids, which the checks below look up by name.
    const std::string path = zumi_test::MakeTempDir("node") + "/node";
    std::ofstream(path).put('x');
    // chmod after the file is made, so the umask cannot change the mode compared below.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const PortNodeAccess access = ReadPortNodeAccess(path);
    ASSERT_TRUE(access.known);
    EXPECT_EQ(access.mode, 0640u);
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(access.owner, me->pw_name);
    const group* myGroup = ::getgrgid(::getegid());
    ASSERT_NE(myGroup, nullptr);
    EXPECT_EQ(access.group, myGroup->gr_name);
    EXPECT_TRUE(access.ownedByUser);
    EXPECT_TRUE(access.userInGroup);
    // All three hold because the user owns the file and its group is the user's effective group,
    // which this session has.
    EXPECT_TRUE(access.sessionHasGroup);
    // Both a missing path and an empty path give known false.
    EXPECT_FALSE(ReadPortNodeAccess(path + ".missing").known);
    EXPECT_FALSE(ReadPortNodeAccess("").known);
}

TEST(AdviceNone, NoErrorNoLine)
{
    // errno 0 means nothing failed, so there is no advice, whether the port is given as a target
    // or as a name.
    EXPECT_EQ(PortOpenAdvice(0, SERIAL), "");
    EXPECT_EQ(PortOpenAdvice(0, std::string("COM1")), "");
}

// Port names go through the name rules: COM1 is a serial line, USB1 the tower
// at ZUMI_USB_TOWER (which the test main points at a missing path).
TEST(AdviceNames, NamesAreResolvedFirst)
{
    // The string overload resolves the name through the port-name rules before choosing the
    // advice.
    const std::string com1 = PortOpenAdvice(ENOENT, std::string("COM1"));
    EXPECT_NE(com1.find("/dev/ttyS0"), std::string::npos) << com1;
    EXPECT_EQ(com1, PortOpenAdvice(ENOENT, SERIAL));
    const std::string usb1 = PortOpenAdvice(EACCES, std::string("USB1"));
    // The expected path is taken from ResolvePortName, not written out, since the test main points
    // ZUMI_USB_TOWER at a missing path.
    EXPECT_NE(usb1.find(ResolvePortName("USB1").path), std::string::npos) << usb1;
    // USB1 resolves to a target with the tower flag, so EACCES gives the udev advice.
    EXPECT_NE(usb1.find("udev rule"), std::string::npos) << usb1;
}

// What CRCXComm::Open reports for a pty slave that its mode closes to the
// user, and the advice that user is given, both taken as a user who is not
// root (root may open anything): as nobody in a child process when the test
// runs as root.
struct OpenOutcome {
    // err stays -1 when there is no result: the child could not drop root, no child started, or
    // its line could not be read.
    bool opened = false;
    int err = 0;
    std::string advice;
};

// Opens through the real CRCXComm and builds the advice from LastOpenError and the path string, so
// both the name rules and the node's real mode feed the line. Close is called whether or not Open
// succeeded.
OpenOutcome OpenAsLink(const std::string& path)
{
    CRCXComm link;
    OpenOutcome r;
    r.opened = link.Open(path);
    r.err = link.LastOpenError();
    r.advice = PortOpenAdvice(r.err, path);
    link.Close();
    return r;
}

// A user who is not root meets the mode bits already, so the open is done here. As root, a forked
// child drops to nobody and reports back on stdout as one text line.
OpenOutcome OpenAsAnotherUser(const std::string& path)
{
    if (::geteuid() != 0)
        return OpenAsLink(path);
    const passwd* nobody = ::getpwnam("nobody");
    // When there is no nobody account, fixed ids are used instead.
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    // The lambda runs in the child; its return value is the child's exit status, which Wait checks
    // below.
    zumi_test::ChildProcess child = zumi_test::ChildProcess::Fork([&] {
        OpenOutcome seen;
        // -1 is kept if any step of dropping root fails, so the parent reports that nobody could
        // not be become.
        seen.err = -1;
        // The order matters: the supplementary groups and the gid must be dropped while still
        // root, since after setuid the process can no longer change them. The last geteuid check
        // makes sure root is really gone.
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::geteuid() != 0)
            seen = OpenAsLink(path);
        // One line: opened, errno, the advice.
        const std::string line =
            std::to_string(seen.opened ? 1 : 0) + " " + std::to_string(seen.err) + " " + seen.advice + "\n";
        const ssize_t w = ::write(STDOUT_FILENO, line.data(), line.size());
        // A short write gives exit status 1, which fails the Wait check in the parent.
        return w == static_cast<ssize_t>(line.size()) ? 0 : 1;
    });
    OpenOutcome outcome;
    outcome.err = -1;
    // The fork failed, so err stays -1.
    if (!child.Started())
        return outcome;
    const std::string line = child.ReadLine();
    int opened = 0;
    int consumed = 0;
    // %n records how many characters the two numbers and the following spaces took, so the advice
    // is the rest of the line. For "0 2 Text" opened is 0, err is 2 and consumed is 4, so advice
    // starts at "Text".
    if (std::sscanf(line.c_str(), "%d %d %n", &opened, &outcome.err, &consumed) >= 2) {
        outcome.opened = opened != 0;
        outcome.advice = line.substr(static_cast<std::size_t>(consumed));
    }
    // Exit status 0 only when the child wrote its whole line.
    EXPECT_EQ(child.Wait(), 0);
    return outcome;
}

// The advice is true for the node's owner, group and mode: a node only its
// owner may open gets no word of the dialout group; one that a group may
// open names that group.
TEST(AdviceOnAPty, PermissionDeniedGivesEaccesAndAdviceForThatNode)
{
    struct Case {
        const char* name;
        mode_t mode;
        const char* group; // the node's group; null: leave it
        std::vector<std::string> says;
        std::vector<std::string> notSays;
    };
    // 0600 and 0000 leave the node to its owner; 0660 with the dialout group should name that
    // group.
    const Case cases[] = {
        {"owner only", 0600, nullptr, {"Only its owner", "0600", "udev rule"}, {"Join the", "usermod"}},
        {"closed to all", 0000, nullptr, {"Only its owner", "0000"}, {"usermod"}},
        {"dialout group", 0660, "dialout", {"Join the dialout group", "sudo usermod -aG dialout"}, {"Only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pty for each case, so one case's chown and chmod do not carry into the next.
        zumi_test::Pty pty;
        const std::string path = pty.SlavePath();
        if (c.group != nullptr) {
            const group* g = ::getgrnam(c.group);
            // A uid of -1 leaves the owner as it is and changes only the group. When the group is
            // missing or the change is refused, the case is skipped with a printed note instead of
            // failing.
            if (g == nullptr || ::chown(path.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) {
                std::printf("skipped \"%s\": the pty cannot be given the group %s here\n", c.name, c.group);
                continue;
            }
        }
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << std::strerror(errno);
        // As root this open is made by nobody in a child; otherwise by the test's own user.
        const OpenOutcome outcome = OpenAsAnotherUser(path);
        // -1 here means no result came back from the open.
        ASSERT_NE(outcome.err, -1) << "could not become the user nobody";
        EXPECT_FALSE(outcome.opened);
        EXPECT_EQ(outcome.err, EACCES) << std::strerror(outcome.err);
        // The advice must name the path that was actually tried.
        EXPECT_NE(outcome.advice.find(path), std::string::npos) << outcome.advice;
        for (const std::string& s : c.says)
            EXPECT_NE(outcome.advice.find(s), std::string::npos)
                << "missing \"" << s << "\" in: " << outcome.advice;
        for (const std::string& s : c.notSays)
            EXPECT_EQ(outcome.advice.find(s), std::string::npos)
                << "unexpected \"" << s << "\" in: " << outcome.advice;
    }
}

} // namespace
