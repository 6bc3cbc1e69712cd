#pragma once

#include "platform/PortName.h"

#include <string>

// The file name of the udev rule that lets the user at the seat use the
// LEGO USB tower, as the package installs it.
inline constexpr const char* USB_TOWER_UDEV_RULE = "60-zumi-lego-tower.rules";

// The second line of a port error box: why the port cannot be used, and what
// the user can do about it. `err` is the errno of the failed open or set-up
// (as CRCXComm::LastOpenError() gives it), `target` where the port name led.
// Every errno an open or the line set-up can give has its own line:
// - EACCES/EPERM: join the dialout group (serial), or install the udev rule
//   (USB tower);
// - EBUSY: another program holds the port, close it;
// - ENOENT/ENODEV/ENXIO: no device there: is the tower plugged in? Pick the
//   port under RC > Change Com Port (USB tower: check the driver);
// - ENOTTY, EINVAL: not a tower or serial device;
// - EIO: the device does not answer, plug it in again;
// - EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, EROFS, ETXTBSY, EFBIG, EOVERFLOW:
//   the name does not lead to a device;
// - EMFILE, ENFILE, ENOLCK, ENOMEM: out of resources; EINTR, EAGAIN: try again;
// - anything else: the system's own text for it.
// An empty target path means no port is chosen. Empty for err 0.
std::string PortOpenAdvice(int err, const PortTarget& target);

// The same for a port name as the user typed it, resolved by the name rules
// (ZUMI_USB_TOWER included).
std::string PortOpenAdvice(int err, const std::string& portName);
