#include "platform/PortAdvice.h"

#include <cerrno>
#include <cstring>

namespace {

// Where the user chooses another port.
const char* const PICK_PORT = "Pick the port under RC > Change Com Port.";

std::string NoDevice(const PortTarget& target)
{
    if (target.isUsbTower)
        return "There is no USB tower at " + target.path +
               ". Is the tower plugged in? If it is, check that the legousbtower driver is loaded.";
    return "There is no device at " + target.path + ". Is the tower plugged in? " + PICK_PORT;
}

std::string NoPermission(const PortTarget& target)
{
    if (target.isUsbTower)
        return "No permission to use the USB tower at " + target.path +
               ". Install the udev rule for the USB tower (" + USB_TOWER_UDEV_RULE +
               " into /etc/udev/rules.d), run \"sudo udevadm control --reload\", then "
               "unplug the tower and plug it in again.";
    return "No permission to use " + target.path +
           ". Join the dialout group (\"sudo usermod -aG dialout $USER\"), then log out and in again.";
}

} // namespace

std::string PortOpenAdvice(int err, const PortTarget& target)
{
    const std::string& path = target.path;
    if (err == 0)
        return {};
    if (path.empty())
        return std::string("No port is chosen. ") + PICK_PORT;
    switch (err) {
    case EACCES:
    case EPERM:
        return NoPermission(target);
    case EBUSY:
        return path + " is in use by another program (a second ZUMI, nqc, a terminal program). Close that "
                      "program and try again.";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return NoDevice(target);
    case ENOTTY:
        return path + " is not a tower or serial device. " + PICK_PORT;
    case EINVAL:
        return path +
               " does not take the tower's line settings (2400 baud, odd parity): it is not a tower or " +
               "serial device. " + PICK_PORT;
    case EIO:
        return path +
               " does not answer (input/output error). Unplug the tower or its USB adapter, plug it in "
               "again and try once more.";
    case EISDIR:
        return path + " is a folder, not a device. " + PICK_PORT;
    case ENOTDIR:
        return "A part of " + path + " is not a folder, so there is no device there. " + PICK_PORT;
    case ELOOP:
        return path + " leads round a loop of symbolic links. Check the link, or " +
               "pick the port under RC > Change Com Port.";
    case ENAMETOOLONG:
        return std::string("The port name is too long to be a device path. ") + PICK_PORT;
    case EROFS:
        return path + " lies on a read-only file system, so it is not a device. " + PICK_PORT;
    case ETXTBSY:
    case EFBIG:
    case EOVERFLOW:
        return path + " is a file, not a device. " + PICK_PORT;
    case EMFILE:
        return "ZUMI has too many files open to open " + path + ". Quit ZUMI and start it again.";
    case ENFILE:
    case ENOLCK:
    case ENOMEM:
        return "The system is short of resources to open " + path + " (" + std::strerror(err) +
               "). Close some programs and try again.";
    case EINTR:
    case EAGAIN:
        return "Opening " + path + " was interrupted. Try again.";
    default:
        return "Cannot open " + path + ": " + std::strerror(err) + ". " + PICK_PORT;
    }
}

std::string PortOpenAdvice(int err, const std::string& portName)
{
    return PortOpenAdvice(err, ResolvePortName(portName));
}
