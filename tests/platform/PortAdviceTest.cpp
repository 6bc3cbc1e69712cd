// The detail line for a port that cannot be opened, and the errno that leads
// to it, measured on a real pty the user may not open.
#include <gtest/gtest.h>

#include "link/RCXComm.h"
#include "platform/PortAdvice.h"
#include "support/ChildProcess.h"
#include "support/Pty.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct AdviceCase {
    const char* name;
    int err;
    PortTarget target;
    std::vector<std::string> says;    // each of these appears in the line
    std::vector<std::string> notSays; // none of these does
};

std::ostream& operator<<(std::ostream& os, const AdviceCase& c)
{
    return os << c.name;
}

class Advice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(Advice, SaysWhyAndWhatToDo)
{
    const AdviceCase& c = GetParam();
    const std::string line = PortOpenAdvice(c.err, c.target);
    for (const std::string& s : c.says)
        EXPECT_NE(line.find(s), std::string::npos) << "missing \"" << s << "\" in: " << line;
    for (const std::string& s : c.notSays)
        EXPECT_EQ(line.find(s), std::string::npos) << "unexpected \"" << s << "\" in: " << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
}

const PortTarget SERIAL{"/dev/ttyS0", false};
const PortTarget ADAPTER{"/dev/ttyUSB0", false};
const PortTarget USB_TOWER{"/dev/usb/legousbtower0", true};

INSTANTIATE_TEST_SUITE_P(
    Errors, Advice,
    ::testing::Values(
        AdviceCase{
            "serial_permission", EACCES, SERIAL, {"/dev/ttyS0", "dialout"}, {"udev", "another program"}},
        AdviceCase{"adapter_permission", EACCES, ADAPTER, {"/dev/ttyUSB0", "dialout"}, {"udev"}},
        AdviceCase{"serial_not_permitted", EPERM, SERIAL, {"dialout"}, {"udev"}},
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
    for (int err : {EACCES,    EPERM,  EBUSY,   ENOENT, ENODEV,       ENXIO, ENOTTY,  EINVAL,
                    EIO,       EISDIR, ENOTDIR, ELOOP,  ENAMETOOLONG, EROFS, ETXTBSY, EFBIG,
                    EOVERFLOW, EMFILE, ENFILE,  ENOLCK, ENOMEM,       EINTR, EAGAIN}) {
        const std::string line = PortOpenAdvice(err, SERIAL);
        EXPECT_FALSE(line.empty()) << std::strerror(err);
        EXPECT_NE(line.rfind("Cannot open", 0), 0u) << std::strerror(err) << ": " << line;
    }
}

TEST(AdviceNone, NoErrorNoLine)
{
    EXPECT_EQ(PortOpenAdvice(0, SERIAL), "");
    EXPECT_EQ(PortOpenAdvice(0, std::string("COM1")), "");
}

// Port names go through the name rules: COM1 is a serial line, USB1 the tower
// at ZUMI_USB_TOWER (which the test main points at a missing path).
TEST(AdviceNames, NamesAreResolvedFirst)
{
    const std::string com1 = PortOpenAdvice(EACCES, std::string("COM1"));
    EXPECT_NE(com1.find("/dev/ttyS0"), std::string::npos) << com1;
    EXPECT_NE(com1.find("dialout"), std::string::npos) << com1;
    const std::string usb1 = PortOpenAdvice(EACCES, std::string("USB1"));
    EXPECT_NE(usb1.find(ResolvePortName("USB1").path), std::string::npos) << usb1;
    EXPECT_NE(usb1.find("udev rule"), std::string::npos) << usb1;
}

// What CRCXComm::Open reports for a pty slave with mode 000, opened by a user
// who is not root (root may open anything).
struct OpenOutcome {
    bool opened = false;
    int err = 0;
};

OpenOutcome OpenAsLink(const std::string& path)
{
    CRCXComm link;
    OpenOutcome r;
    r.opened = link.Open(path);
    r.err = link.LastOpenError();
    link.Close();
    return r;
}

TEST(AdviceOnAPty, PermissionDeniedGivesEaccesAndTheDialoutLine)
{
    zumi_test::Pty pty;
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0) << std::strerror(errno);
    OpenOutcome outcome;
    if (::geteuid() != 0) {
        outcome = OpenAsLink(pty.SlavePath());
    } else {
        // Root ignores the mode: try it as nobody in a child process.
        const passwd* nobody = ::getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        zumi_test::ChildProcess child = zumi_test::ChildProcess::Fork([&] {
            OpenOutcome seen;
            seen.err = -1;
            if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::geteuid() != 0)
                seen = OpenAsLink(pty.SlavePath());
            const ssize_t w = ::write(STDOUT_FILENO, &seen, sizeof seen);
            return w == static_cast<ssize_t>(sizeof seen) ? 0 : 1;
        });
        ASSERT_TRUE(child.Started());
        const std::string bytes = child.ReadAll();
        ASSERT_EQ(bytes.size(), sizeof outcome);
        std::memcpy(&outcome, bytes.data(), sizeof outcome);
        ASSERT_EQ(child.Wait(), 0);
        ASSERT_NE(outcome.err, -1) << "could not become the user nobody";
    }
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.err, EACCES) << std::strerror(outcome.err);
    const std::string line = PortOpenAdvice(outcome.err, pty.SlavePath());
    EXPECT_NE(line.find("dialout"), std::string::npos) << line;
    EXPECT_NE(line.find(pty.SlavePath()), std::string::npos) << line;
}

} // namespace
