// Port discovery on fake /dev trees, and the order of names in the lists.
#include <gtest/gtest.h>

#include "platform/PortDiscovery.h"
#include "support/TestEnv.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// One node to make in the fake tree.
struct Entry {
    std::string path;   // below the root
    std::string target; // a symbolic link to this when not empty, else a plain file
};

// expected is the output of DiscoverPorts in order; COM and USB names are listed as they are, and
// only paths carry the "$/" root marker.
struct TreeCase {
    const char* name;
    std::vector<Entry> entries;
    std::set<std::string> uarts;       // ttyS names whose UART answers
    std::vector<std::string> expected; // "$/" stands for the root
};

std::ostream& operator<<(std::ostream& os, const TreeCase& c)
{
    return os << c.name;
}

// Makes each parent folder in turn, at each '/' after the root, and then the leaf. For root "/t"
// and "serial/by-id/x" it makes "/t/serial", then "/t/serial/by-id". mkdir errors are ignored, so
// folders made by an earlier entry are reused.
void Make(const std::string& root, const Entry& e)
{
    const std::string path = root + "/" + e.path;
    const std::size_t slash = path.find_last_of('/');
    for (std::size_t i = root.size() + 1; i <= slash; ++i) {
        if (path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
    }
    // An empty target makes an empty plain file; otherwise a symbolic link, relative to its
    // folder, which may point at nothing.
    if (e.target.empty())
        std::ofstream(path) << "";
    else
        ASSERT_EQ(::symlink(e.target.c_str(), path.c_str()), 0) << path;
}

class Discovery : public ::testing::TestWithParam<TreeCase> {};

TEST_P(Discovery, ListsThePortsPresent)
{
    const TreeCase& c = GetParam();
    // A fresh root for each case, so no case sees another's nodes.
    const std::string root = zumi_test::MakeTempDir("dev");
    for (const Entry& e : c.entries)
        Make(root, e);
    std::vector<std::string> asked;
    // Stands in for the UART check: it records each path it is asked about and says yes only for
    // names in uarts, taken relative to the root.
    const auto check = [&](const std::string& path) {
        asked.push_back(path);
        return c.uarts.count(path.substr(root.size() + 1)) > 0;
    };
    std::vector<std::string> expected;
    for (const std::string& e : c.expected)
        expected.push_back(e.rfind("$/", 0) == 0 ? root + e.substr(1) : e);
    EXPECT_EQ(DiscoverPorts({root}, check), expected);
    // The serial-info check is for ttyS<n> nodes only.
    for (const std::string& path : asked)
        EXPECT_EQ(path.rfind(root + "/ttyS", 0), 0u) << path;
    // A root given with a trailing slash finds the same.
    EXPECT_EQ(DiscoverPorts({root + "/"}, check), expected);
}

// A ttyS node becomes COM<n+1> only when its check says yes and its number is a plain one up to
// 255: ttyS10 gives COM11 and ttyS255 gives COM256, while ttyS01, ttyS, ttySx and ttyS256 are
// dropped even though the check says yes. Adapters come in number order, links to absent nodes are
// left out, tower node 0 is listed as USB1 and node 1 by its path.
INSTANTIATE_TEST_SUITE_P(
    Trees, Discovery,
    ::testing::Values(
        TreeCase{"empty", {}, {}, {}},
        TreeCase{"only_uarts_that_answer",
                 {{"ttyS0", ""}, {"ttyS1", ""}, {"ttyS2", ""}, {"ttyS3", ""}, {"ttyS10", ""}},
                 {"ttyS0", "ttyS10"},
                 {"COM1", "COM11"}},
        TreeCase{"odd_ttyS_names_are_not_ports",
                 {{"ttyS01", ""}, {"ttyS", ""}, {"ttySx", ""}, {"ttyS256", ""}, {"ttyS255", ""}},
                 {"ttyS01", "ttyS", "ttySx", "ttyS256", "ttyS255"},
                 {"COM256"}},
        TreeCase{"usb_serial_adapters_in_number_order",
                 {{"ttyUSB10", ""},
                  {"ttyUSB2", ""},
                  {"ttyUSB0", ""},
                  {"ttyACM0", ""},
                  {"tty0", ""},
                  {"console", ""}},
                 {},
                 {"$/ttyACM0", "$/ttyUSB0", "$/ttyUSB2", "$/ttyUSB10"}},
        TreeCase{"dangling_links_are_absent",
                 {{"ttyUSB0", ""},
                  {"ttyUSB1", "ttyUSB9"},
                  {"serial/by-id/usb-FTDI_FT232R-if00-port0", "../../ttyUSB0"},
                  {"serial/by-id/usb-gone-if00-port0", "../../ttyUSB7"}},
                 {},
                 {"$/serial/by-id/usb-FTDI_FT232R-if00-port0", "$/ttyUSB0"}},
        TreeCase{"usb_tower",
                 {{"usb/legousbtower0", ""}, {"usb/legousbtower1", ""}, {"usb/hiddev0", ""}},
                 {},
                 {"USB1", "$/usb/legousbtower1"}},
        TreeCase{"second_usb_tower_only", {{"usb/legousbtower1", ""}}, {}, {"$/usb/legousbtower1"}},
        TreeCase{"everything",
                 {{"ttyS0", ""},
                  {"ttyS1", ""},
                  {"ttyUSB0", ""},
                  {"ttyACM1", ""},
                  {"serial/by-id/usb-Prolific-port0", "../../ttyUSB0"},
                  {"usb/legousbtower0", ""}},
                 {"ttyS1"},
                 {"COM2", "USB1", "$/serial/by-id/usb-Prolific-port0", "$/ttyACM1", "$/ttyUSB0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// When the root is missing the list is empty and the check is never called.
TEST(DiscoveryRoot, AMissingRootGivesNothing)
{
    const std::string root = zumi_test::MakeTempDir("dev") + "/missing";
    int asked = 0;
    EXPECT_TRUE(DiscoverPorts({root}, [&](const std::string&) { return ++asked, true; }).empty());
    EXPECT_EQ(asked, 0);
}

// The kernel's word on a ttyS port, read from a fake sysfs tree: the UART
// type where there is one, else whether the port has a driver.
TEST(UartCheck, SysfsTellsWhichUartsArePresent)
{
    // Here ttyS2's type is not a number, ttyS3's driver link points at nothing, ttyS4's link
    // resolves, ttyS5 has neither a type nor a driver, and ttyS6 has no folder at all.
    const std::string sys = zumi_test::MakeTempDir("sys");
    const std::string tty = "class/tty/";
    for (const Entry& e : std::vector<Entry>{{tty + "ttyS0/type", ""},
                                             {tty + "ttyS1/type", ""},
                                             {tty + "ttyS2/type", ""},
                                             {tty + "ttyS3/device/driver", "../../nowhere"},
                                             {tty + "ttyS4/device/real-driver", ""},
                                             {tty + "ttyS4/device/driver", "real-driver"},
                                             {tty + "ttyS5/uevent", ""}})
        Make(sys, e);
    std::ofstream(sys + "/" + tty + "ttyS0/type") << "4\n"; // a 16550A
    std::ofstream(sys + "/" + tty + "ttyS1/type") << "0\n"; // PORT_UNKNOWN: nothing there
    std::ofstream(sys + "/" + tty + "ttyS2/type") << "x\n";
    struct Case {
        const char* name;
        bool present;
    };
    for (const Case& c :
         {Case{"ttyS0", true}, Case{"ttyS1", false}, Case{"ttyS2", false}, Case{"ttyS3", false},
          Case{"ttyS4", true}, Case{"ttyS5", false}, Case{"ttyS6", false}})
        EXPECT_EQ(SerialUartPresent(sys, c.name), c.present) << c.name;
    // A missing sysfs root says no UART is there.
    EXPECT_FALSE(SerialUartPresent(sys + "/missing", "ttyS0"));
}

// A pair, and whether PortNameLess(a, b) should be true.
struct OrderCase {
    const char* a;
    const char* b;
    bool less;
};

class PortOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PortOrder, ComPortsThenTowersThenPathsInNumberOrder)
{
    const OrderCase& c = GetParam();
    EXPECT_EQ(PortNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    // A strict order: never both ways.
    if (c.less) {
        EXPECT_FALSE(PortNameLess(c.b, c.a));
    }
}

// COM names come first in number order, then the tower's names, then paths. Paths with the same
// stem compare by their number, so ttyUSB2 comes before ttyUSB10, and a stem with no number comes
// before one with a number. ttyUSB01 comes before ttyUSB1, and equal names are never less.
INSTANTIATE_TEST_SUITE_P(Pairs, PortOrder,
                         ::testing::Values(OrderCase{"COM1", "COM2", true}, OrderCase{"COM2", "COM10", true},
                                           OrderCase{"COM10", "COM2", false}, OrderCase{"COM4", "USB1", true},
                                           OrderCase{"USB1", "/dev/ttyS0", true},
                                           OrderCase{"COM256", "/dev/ttyACM0", true},
                                           OrderCase{"/dev/ttyUSB2", "/dev/ttyUSB10", true},
                                           OrderCase{"/dev/ttyUSB10", "/dev/ttyUSB2", false},
                                           OrderCase{"/dev/ttyACM9", "/dev/ttyUSB0", true},
                                           OrderCase{"/dev/ttyUSB1", "/dev/ttyUSB1", false},
                                           OrderCase{"/dev/ttyUSB", "/dev/ttyUSB0", true},
                                           OrderCase{"/dev/ttyUSB01", "/dev/ttyUSB1", true},
                                           OrderCase{"COM1", "COM1", false}));

} // namespace

// Listing the ports opens no node below the device folder: opening a serial
// port raises and drops its modem lines. inotify reports every open of a
// file in a watched folder; the folders' own opens (to list them) are fine.
TEST(DiscoveryTouchesNothing, NoNodeIsOpened)
{
    // The nodes are plain files and links, so an open would show up to inotify.
    const std::string root = zumi_test::MakeTempDir("dev");
    for (const Entry& e : std::vector<Entry>{{"ttyS0", ""},
                                             {"ttyS1", ""},
                                             {"ttyUSB0", ""},
                                             {"ttyACM0", ""},
                                             {"serial/by-id/usb-FTDI-if00-port0", "../../ttyUSB0"},
                                             {"usb/legousbtower0", ""}})
        Make(root, e);
    // The second root given to DiscoverPorts is this fake sysfs: type 4 for ttyS0 makes it COM1,
    // and type 0 keeps ttyS1 out.
    const std::string sys = zumi_test::MakeTempDir("sys");
    Make(sys, {"class/tty/ttyS0/type", ""});
    Make(sys, {"class/tty/ttyS1/type", ""});
    std::ofstream(sys + "/class/tty/ttyS0/type") << "4\n";
    std::ofstream(sys + "/class/tty/ttyS1/type") << "0\n";
    // Non-blocking, so the read loop ends once the queue is empty instead of waiting for more
    // events.
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    // inotify does not watch down a tree, so each folder that holds nodes is watched on its own;
    // "" is the root itself.
    for (const char* dir : {"", "/serial/by-id", "/usb"})
        ASSERT_GE(::inotify_add_watch(in, (root + dir).c_str(), IN_OPEN), 0) << dir;

    const std::vector<std::string> ports = DiscoverPorts({root, sys});

    std::vector<std::string> opened;
    // Aligned so that each record can be read through an inotify_event pointer.
    alignas(inotify_event) char buf[4096];
    ssize_t got;
    while ((got = ::read(in, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // IN_ISDIR events are the folders being opened to be listed, which are allowed.
            if (!(e->mask & IN_ISDIR))
                opened.push_back(e->len > 0 ? e->name : "?");
            // The records vary in length: a fixed header followed by len bytes of name.
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(in);
    EXPECT_EQ(opened, std::vector<std::string>{}) << "opened during discovery";
    // The same tree still gives the expected list, so the quiet result is not an empty discovery.
    EXPECT_EQ(ports, (std::vector<std::string>{"COM1", "USB1", root + "/serial/by-id/usb-FTDI-if00-port0",
                                               root + "/ttyACM0", root + "/ttyUSB0"}));
}
