#pragma once

#include "platform/PortName.h"

#include <string>

// The file name of the udev rule that lets the user at the seat use the
// LEGO USB tower, as the package installs it.
inline constexpr const char* USB_TOWER_UDEV_RULE = "60-zumi-lego-tower.rules";

// One line for the error box when a port cannot be opened: why, and what the
// user can do about it. `err` is the errno of the failed open (as
// CRCXComm::LastOpenError() gives it), `target` where the port name led.
// - EACCES/EPERM: join the dialout group (serial), or install the udev rule
//   (USB tower);
// - EBUSY: another program holds the port, close it;
// - ENOENT/ENODEV/ENXIO: the device is not there, plug the tower in or
//   check the name;
// - any other error: the system's own text for it.
// Empty for 0.
std::string PortOpenAdvice(int err, const PortTarget& target);

// The same for a port name as the user typed it, resolved by the name rules
// (ZUMI_USB_TOWER included).
std::string PortOpenAdvice(int err, const std::string& portName);
