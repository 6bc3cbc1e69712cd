#pragma once

#include <string>

// Where a port name leads on this system.
struct PortTarget {
    std::string path;        // the device node to open
    bool isUsbTower = false; // the USB tower: no serial line set-up
};

// The node the USB tower's driver offers.
inline constexpr const char* USB_TOWER_NODE = "/dev/usb/legousbtower0";

// The environment variable that names another USB tower node.
inline constexpr const char* USB_TOWER_ENV = "ZUMI_USB_TOWER";

// The name rules, without looking at the environment:
// - a name with a '/' in it is a path and is opened as it is, so that
//   "/dev/ttyUSB0" (a serial tower on a USB adapter) reaches that adapter;
//   a path to a LEGO USB tower node (/dev/usb/legousbtower*) is the tower;
// - any other name containing "USB" (case-sensitive) is the USB tower, at
//   `usbTowerNode` when that is set and not empty, else at USB_TOWER_NODE;
// - "COM1" to "COM256", the letters in any case and the number in plain
//   decimal without a sign, spaces or leading zeros, is /dev/ttyS0 to /dev/ttyS255;
// - any other name ("COM0", "COM257", "COM01", "xCOM1", "COM1 ", "usb1")
//   is a path too, relative to the working folder.
PortTarget ResolvePortName(const std::string& name, const char* usbTowerNode);

// Whether `name` is a name of the USB tower by the rules above: no '/' in
// it, and "USB" (case-sensitive) somewhere in it.
bool IsUsbTowerName(const std::string& name);

// The number n of a serial name "COMn" as the rules above read it (1..256),
// or 0 when the name is not of that form.
int ComPortNumber(const std::string& name);

// The same rules with the USB tower node taken from ZUMI_USB_TOWER.
PortTarget ResolvePortName(const std::string& name);
