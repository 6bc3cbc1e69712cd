#include "platform/ScanCodes.h"

namespace {

// X11 key codes (and Wayland's, which Qt reports the same way) are the evdev
// code shifted by 8.
constexpr std::uint32_t EVDEV_OFFSET = 8;

constexpr std::uint32_t EVDEV_F12 = 88;
constexpr std::uint32_t EVDEV_F13 = 183;
constexpr std::uint32_t EVDEV_F15 = 185;
constexpr int SCAN_F13 = 100;

} // namespace

int ScanCodeFromNative(std::uint32_t nativeScanCode)
{
    if (nativeScanCode <= EVDEV_OFFSET)
        return SCAN_CODE_NONE;
    const std::uint32_t evdev = nativeScanCode - EVDEV_OFFSET;
    if (evdev <= EVDEV_F12)
        return static_cast<int>(evdev);
    if (evdev >= EVDEV_F13 && evdev <= EVDEV_F15)
        return SCAN_F13 + static_cast<int>(evdev - EVDEV_F13);
    return SCAN_CODE_NONE;
}

KeyEffect KeyEventEffect(bool press, bool autoRepeat, bool windowActive)
{
    if (autoRepeat)
        return KeyEffect::Ignore;
    if (!press)
        return KeyEffect::Release;
    return windowActive ? KeyEffect::Press : KeyEffect::Ignore;
}
