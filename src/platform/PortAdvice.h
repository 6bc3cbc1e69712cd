#pragma once

#include "platform/PortName.h"

#include <string>

// The file name of the udev rule that lets the user at the seat use the
// LEGO USB tower, as the package installs it.
inline constexpr const char* USB_TOWER_UDEV_RULE = "60-zumi-lego-tower.rules";

// Where the user met the failure. Right after the user picked a port under
// RC > Change Com Port, sending them there again is no help: the advice then
// says to try another port or to check the tower.
enum class PortAdviceContext { Open, ChangedPort };

// Who may open a device node, as far as the advice needs it. Read from the
// node itself by ReadPortNodeAccess; tests fill it in.
struct PortNodeAccess {
    bool known = false;           // the node could be looked at (stat)
    unsigned mode = 0;            // its permission bits (0600, 0660...)
    std::string owner;            // its owner's name (or number)
    std::string group;            // its group's name (or number)
    bool ownedByUser = false;     // the user running ZUMI owns it
    bool userInGroup = false;     // the user's account is a member of its group
    bool sessionHasGroup = false; // this process already has that group
};

// Looks at the node `path` leads to: its mode, owner and group, and whether
// the user is in that group now or only since a later login. Any thread.
PortNodeAccess ReadPortNodeAccess(const std::string& path);

// The advice for a port that may not be opened (EACCES, EPERM), true for the
// node's owner, group and mode:
// - the USB tower: install the udev rule;
// - the node's group may read and write it: join that group, or log out and
//   in again when the account joined it after this session began;
// - the owner is the user: give yourself read and write access;
// - only its owner may use it (0600): say so, and that a udev rule can let
//   a group use it;
// - anything else (the node cannot be looked at): ask for access.
std::string PermissionAdvice(const PortTarget& target, const PortNodeAccess& access);

// The second line of a port error box: why the port cannot be used, and what
// the user can do about it. `err` is the errno of the failed open or set-up
// (as CRCXComm::LastOpenError() gives it), `target` where the port name led.
// Every errno an open or the line set-up can give has its own line:
// - EACCES/EPERM: PermissionAdvice, with the node looked at now;
// - EBUSY: another program holds the port, close it;
// - ENOENT/ENODEV/ENXIO: no device there: is the tower plugged in? Pick the
//   port under RC > Change Com Port (USB tower: check the driver);
// - ENOTTY, EINVAL: not a tower or serial device;
// - EIO: the device does not answer, plug it in again;
// - EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, EROFS, ETXTBSY, EFBIG, EOVERFLOW:
//   the name does not lead to a device;
// - EMFILE, ENFILE, ENOLCK, ENOMEM: out of resources; EINTR, EAGAIN: try again;
// - anything else: the system's own text for it.
// Where the line would send the user to RC > Change Com Port, `context`
// ChangedPort says instead to try another port or check the tower.
// An empty target path means no port is chosen. Empty for err 0.
std::string PortOpenAdvice(int err, const PortTarget& target,
                           PortAdviceContext context = PortAdviceContext::Open);

// The same for a port name as the user typed it, resolved by the name rules
// (ZUMI_USB_TOWER included).
std::string PortOpenAdvice(int err, const std::string& portName,
                           PortAdviceContext context = PortAdviceContext::Open);

// A box text: `text`, then on a second line the advice for `err`, when there is one.
std::string WithPortAdvice(const std::string& text, int err, const PortTarget& target,
                           PortAdviceContext context = PortAdviceContext::Open);
std::string WithPortAdvice(const std::string& text, int err, const std::string& portName,
                           PortAdviceContext context = PortAdviceContext::Open);
