// The port-name rules: COM names, the USB tower, everything else a path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/PortName.h"

TEST(PortNameTest, NameRules)
{
    struct Case {
        const char* name;
        const char* path;
        bool usb;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0", false},
        {"COM2", "/dev/ttyS1", false},
        {"COM10", "/dev/ttyS9", false},
        {"COM256", "/dev/ttyS255", false},
        {"com3", "/dev/ttyS2", false},
        {"cOm4", "/dev/ttyS3", false},
        // Not COM1..COM256: plain paths.
        {"COM0", "COM0", false},
        {"COM257", "COM257", false},
        {"COM1000", "COM1000", false},
        {"COM01", "COM01", false},
        {"COM", "COM", false},
        {"COM-1", "COM-1", false},
        {"COM+1", "COM+1", false},
        {"xCOM1", "xCOM1", false},
        {"COM1 ", "COM1 ", false},
        {" COM1", " COM1", false},
        {"COM1x", "COM1x", false},
        {"/dev/ttyACM0", "/dev/ttyACM0", false},
        {"/dev/pts/7", "/dev/pts/7", false},
        {"usb1", "usb1", false},
        {"Usb1", "Usb1", false},
        {"", "", false},
        // Anything containing "USB" is the tower, whatever else it holds.
        {"USB1", "/tower", true},
        {"USB2", "/tower", true},
        {"xUSBy", "/tower", true},
        {"COM1USB", "/tower", true},
        {"USB", "/tower", true},
        // A path is a path, even with "USB" in it; a LEGO tower node is the tower.
        {"/dev/ttyUSB0", "/dev/ttyUSB0", false},
        {"/dev/serial/by-id/usb-FTDI_USB_Serial-if00", "/dev/serial/by-id/usb-FTDI_USB_Serial-if00", false},
        {"./USB1", "./USB1", false},
        {"/dev/usb/legousbtower0", "/dev/usb/legousbtower0", true},
        {"/dev/usb/legousbtower1", "/dev/usb/legousbtower1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name '") + c.name + "'");
        const PortTarget t = ResolvePortName(c.name, "/tower");
        EXPECT_EQ(t.isUsbTower, c.usb);
        EXPECT_EQ(t.path, c.path);
        // Discovery sorts by the same rule: the tower's names are the ones led to it by name.
        EXPECT_EQ(IsUsbTowerName(c.name), std::string(c.path) == "/tower");
    }
}

TEST(PortNameTest, UsbTowerNodeDefaultAndOverride)
{
    struct Case {
        const char* overrideNode;
        const char* path;
    };
    const Case cases[] = {
        {nullptr, "/dev/usb/legousbtower0"},
        {"", "/dev/usb/legousbtower0"},
        {"/tmp/fake-tower", "/tmp/fake-tower"},
    };
    for (const auto& c : cases) {
        const PortTarget t = ResolvePortName("USB1", c.overrideNode);
        EXPECT_TRUE(t.isUsbTower);
        EXPECT_EQ(t.path, c.path);
    }
}

TEST(PortNameTest, EnvironmentNamesTheTower)
{
    const char* old = std::getenv(USB_TOWER_ENV);
    const std::string saved = old ? old : "";
    ::setenv(USB_TOWER_ENV, "/run/zumi-test-tower", 1);
    EXPECT_EQ(ResolvePortName("USB1").path, "/run/zumi-test-tower");
    EXPECT_EQ(ResolvePortName("COM2").path, "/dev/ttyS1");
    ::unsetenv(USB_TOWER_ENV);
    EXPECT_EQ(ResolvePortName("USB1").path, USB_TOWER_NODE);
    if (old)
        ::setenv(USB_TOWER_ENV, saved.c_str(), 1);
}
