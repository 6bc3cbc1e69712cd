#pragma once

#include <ostream>

#include "common/Notify.h"

// Comparing and printing the notification events, for the tests' checks and
// their failure messages. The product never compares events.

inline bool operator==(const DeviceAdded& a, const DeviceAdded& b)
{
    return a.device == b.device;
}
inline bool operator==(const PadEvent& a, const PadEvent& b)
{
    return a.device == b.device && a.code == b.code;
}
inline bool operator==(const KeyEvent& a, const KeyEvent& b)
{
    return a.device == b.device && a.scanCode == b.scanCode && a.make == b.make;
}
inline bool operator==(const CommsState& a, const CommsState& b)
{
    return a.on == b.on;
}
inline bool operator==(const DeviceState& a, const DeviceState& b)
{
    return a.device == b.device && a.presence == b.presence;
}
inline bool operator==(const TowerState& a, const TowerState& b)
{
    return a.presence == b.presence && a.error == b.error;
}
inline bool operator==(const DownloadProgress& a, const DownloadProgress& b)
{
    return a.bytesDone == b.bytesDone && a.bytesTotal == b.bytesTotal;
}
inline bool operator==(const DownloadDone& a, const DownloadDone& b)
{
    return a.result == b.result;
}

inline std::ostream& operator<<(std::ostream& out, const DeviceAdded& e)
{
    return out << "DeviceAdded{" << static_cast<const void*>(e.device) << "}";
}
inline std::ostream& operator<<(std::ostream& out, const PadEvent& e)
{
    return out << "PadEvent{" << static_cast<const void*>(e.device) << ", " << e.code << "}";
}
inline std::ostream& operator<<(std::ostream& out, const KeyEvent& e)
{
    return out << "KeyEvent{" << static_cast<const void*>(e.device) << ", " << e.scanCode << ", "
               << (e.make ? "make" : "break") << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CommsState& e)
{
    return out << "CommsState{" << (e.on ? "on" : "off") << "}";
}
inline std::ostream& operator<<(std::ostream& out, const DeviceState& e)
{
    return out << "DeviceState{" << static_cast<const void*>(e.device) << ", "
               << (e.presence == DevicePresence::Unplugged ? "unplugged" : "plugged in") << "}";
}
inline std::ostream& operator<<(std::ostream& out, const TowerState& e)
{
    return out << "TowerState{" << (e.presence == TowerPresence::Lost ? "lost" : "found") << ", " << e.error
               << "}";
}
inline std::ostream& operator<<(std::ostream& out, const DownloadProgress& e)
{
    return out << "DownloadProgress{" << e.bytesDone << ", " << e.bytesTotal << "}";
}
inline std::ostream& operator<<(std::ostream& out, const DownloadDone& e)
{
    return out << "DownloadDone{" << static_cast<int>(e.result) << "}";
}
