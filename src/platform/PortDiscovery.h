#pragma once

#include <functional>
#include <string>
#include <vector>

// Discovery reads names and sysfs only and never opens a device node:
// opening a serial port raises and drops its modem lines, which can reset or
// disturb whatever is attached. Every call reads the folders afresh; any
// thread may call, nothing is shared.

// Where discovery looks: the device folder and the sysfs mount.
struct PortRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
};

// Says whether the serial device node at `path` has a real UART behind it.
using UartCheck = std::function<bool(const std::string& path)>;

// What the kernel tells everyone about the serial port `name` ("ttyS0")
// below `sysRoot`: present when <sysRoot>/class/tty/<name>/type holds a
// known UART type (not 0); where the kernel offers no type, when the port
// has a driver (<sysRoot>/class/tty/<name>/device/driver leads somewhere).
// Absent when neither can be read.
bool SerialUartPresent(const std::string& sysRoot, const std::string& name);

// The serial ports present below `roots.dev`, as the names the user picks
// from:
// - ttyS<n> whose UART passes `uartPresent` (when empty, SerialUartPresent
//   under `roots.sys`), as "COM<n+1>" (ttyS0 is COM1);
// - ttyUSB* and ttyACM*, and every entry of serial/by-id that leads to a
//   device, as full paths;
// - usb/legousbtower0 as "USB1", other usb/legousbtower* as full paths.
// Sorted by PortNameLess, without duplicates. Entries that cannot be read
// are left out; a missing root gives an empty list. Entries are looked at
// with stat() only.
std::vector<std::string> DiscoverPorts(const PortRoots& roots = PortRoots{},
                                       const UartCheck& uartPresent = {});

// The order of port names in lists: COM ports by number, then the USB tower
// names, then paths with runs of digits compared as numbers (ttyUSB2 before
// ttyUSB10).
bool PortNameLess(const std::string& a, const std::string& b);
