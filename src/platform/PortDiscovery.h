#pragma once

#include <functional>
#include <string>
#include <vector>

// Says whether the serial device node at `path` has a real UART behind it.
using UartCheck = std::function<bool(const std::string& path)>;

// The serial-info check: opens `path` without waiting and without becoming
// its controlling terminal, asks TIOCGSERIAL for the UART type and closes it
// at once. Present when the type is known. A port that another program holds
// exclusively (EBUSY) is present; when the node may not be opened (EACCES)
// the type is read from /sys/class/tty/<name>/type instead; any other
// failure means absent.
bool SerialUartPresent(const std::string& path);

// The serial ports present below `root` (normally "/dev"), as the names the
// user picks from:
// - ttyS<n> whose UART passes `uartPresent`, as "COM<n+1>" (ttyS0 is COM1);
// - ttyUSB* and ttyACM*, and every entry of serial/by-id that leads to a
//   device, as full paths;
// - usb/legousbtower0 as "USB1", other usb/legousbtower* as full paths.
// Sorted by PortNameLess, without duplicates. Entries that cannot be read
// are left out; a missing root gives an empty list.
std::vector<std::string> DiscoverPorts(const std::string& root = "/dev",
                                       const UartCheck& uartPresent = SerialUartPresent);

// The order of port names in lists: COM ports by number, then the USB tower
// names, then paths with runs of digits compared as numbers (ttyUSB2 before
// ttyUSB10).
bool PortNameLess(const std::string& a, const std::string& b);
