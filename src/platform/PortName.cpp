/*
 * Maps the names a user types for a port (a path, a USB tower name, or "COMn") to the device node
 * to open and whether it is the USB tower, with paths checked first, then tower names, then COM
 * numbers; anything else falls through as a relative path.
 */
#include "platform/PortName.h"

#include <cstdlib>
#include <string_view>

#include "common/Decimal.h"

namespace {

bool IsComLetter(char c, char upper)
{
    // Accepts the letter in either case: for 'C' the lower form is 'C' - 'A' + 'a', which is 'c'.
    return c == upper || c == static_cast<char>(upper - 'A' + 'a');
}

} // namespace

int ComPortNumber(const std::string& name)
{
    if (name.size() < 4)
        return 0;
    if (!IsComLetter(name[0], 'C') || !IsComLetter(name[1], 'O') || !IsComLetter(name[2], 'M'))
        return 0;
    const long long n = PlainDecimal(std::string_view(name).substr(3), 256);
    return n > 0 ? static_cast<int>(n) : 0;
}

bool IsUsbTowerName(const std::string& name)
{
    return name.find('/') == std::string::npos && name.find("USB") != std::string::npos;
}

PortTarget ResolvePortName(const std::string& name, const char* usbTowerNode)
{
    PortTarget target;
    if (name.find('/') != std::string::npos) {
        target.path = name;
        target.isUsbTower = name.rfind("/dev/usb/legousbtower", 0) == 0;
        return target;
    }
    if (IsUsbTowerName(name)) {
        target.path = (usbTowerNode && *usbTowerNode) ? usbTowerNode : USB_TOWER_NODE;
        target.isUsbTower = true;
        return target;
    }
    const int com = ComPortNumber(name);
    // COM numbering starts at 1 and ttyS at 0, so "COM3" gives /dev/ttyS2; a name that is not
    // "COMn" stays as it is.
    target.path = com > 0 ? "/dev/ttyS" + std::to_string(com - 1) : name;
    return target;
}

PortTarget ResolvePortName(const std::string& name)
{
    return ResolvePortName(name, std::getenv(USB_TOWER_ENV));
}
