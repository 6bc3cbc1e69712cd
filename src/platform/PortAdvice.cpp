#include "platform/PortAdvice.h"

#include <cerrno>
#include <cstring>

std::string PortOpenAdvice(int err, const PortTarget& target)
{
    const std::string& path = target.path;
    switch (err) {
    case 0:
        return {};
    case EACCES:
    case EPERM:
        if (target.isUsbTower)
            return "No permission to use the USB tower at " + path +
                   ". Install the udev rule for the USB tower (" + USB_TOWER_UDEV_RULE +
                   " into /etc/udev/rules.d), run \"sudo udevadm control --reload\", then "
                   "unplug the tower and plug it in again.";
        return "No permission to use " + path +
               ". Join the dialout group (\"sudo usermod -aG dialout $USER\"), "
               "then log out and in again.";
    case EBUSY:
        return path + " is in use by another program (a second ZUMI, nqc, a terminal program). Close that "
                      "program and try again.";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        if (target.isUsbTower)
            return "There is no USB tower at " + path +
                   ". Plug the tower in; if it is plugged in, check that "
                   "the legousbtower driver is loaded.";
        return "There is no device at " + path + ". Plug the tower in, or check the port name.";
    default:
        return "Cannot open " + path + ": " + std::strerror(err) + ".";
    }
}

std::string PortOpenAdvice(int err, const std::string& portName)
{
    return PortOpenAdvice(err, ResolvePortName(portName));
}
