#include "platform/PortName.h"

#include <cstdlib>

namespace {

bool IsComLetter(char c, char upper)
{
    return c == upper || c == static_cast<char>(upper - 'A' + 'a');
}

} // namespace

int ComPortNumber(const std::string& name)
{
    if (name.size() < 4 || name.size() > 6)
        return 0;
    if (!IsComLetter(name[0], 'C') || !IsComLetter(name[1], 'O') || !IsComLetter(name[2], 'M'))
        return 0;
    if (name[3] == '0')
        return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n <= 256 ? n : 0;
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
    target.path = com > 0 ? "/dev/ttyS" + std::to_string(com - 1) : name;
    return target;
}

PortTarget ResolvePortName(const std::string& name)
{
    return ResolvePortName(name, std::getenv(USB_TOWER_ENV));
}
