#include "ui/X11Keys.h"

#include <QGuiApplication>

#ifdef ZUMI_HAVE_XKB
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace {

#if defined(ZUMI_HAVE_XKB) && QT_CONFIG(xcb)
// Qt's own Display (Xlib on its xcb connection), or null off X11.
Display* QtDisplay()
{
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}
#endif

} // namespace

bool EnableDetectableAutoRepeat()
{
#if defined(ZUMI_HAVE_XKB) && QT_CONFIG(xcb)
    Display* display = QtDisplay();
    if (display == nullptr)
        return false;
    Bool supported = False;
    // The flag belongs to this client connection; it stays until it closes.
    return XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
#else
    return false;
#endif
}

bool ReadKeysDown(std::bitset<X11_KEY_CODES>& down)
{
#if defined(ZUMI_HAVE_XKB) && QT_CONFIG(xcb)
    Display* display = QtDisplay();
    if (display == nullptr)
        return false;
    char keys[X11_KEY_CODES / 8] = {};
    XQueryKeymap(display, keys);
    down.reset();
    for (std::size_t code = 0; code < X11_KEY_CODES; ++code)
        if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1U)
            down.set(code);
    return true;
#else
    (void)down;
    return false;
#endif
}
