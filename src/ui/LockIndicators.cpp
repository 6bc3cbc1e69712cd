/*
 * Reads the Caps, Num and Scroll Lock indicators through XKB when XKB is built in and the platform
 * is xcb. Create opens a dedicated display connection and hands it to the reader, which owns it
 * and closes it on destruction. Everywhere else Create returns null.
 */
#include "ui/LockIndicators.h"

#include <QGuiApplication>

#ifdef ZUMI_HAVE_XKB
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace {

#ifdef ZUMI_HAVE_XKB
// Its own display connection: the indicators are read by name, so the
// keyboard's indicator layout does not matter.
class CXkbLockReader : public ILockReader {
public:
    explicit CXkbLockReader(Display* display) : m_pDisplay(display)
    {
        m_caps = XInternAtom(display, "Caps Lock", False);
        m_num = XInternAtom(display, "Num Lock", False);
        m_scroll = XInternAtom(display, "Scroll Lock", False);
    }
    ~CXkbLockReader() override { XCloseDisplay(m_pDisplay); }

    bool Read(LockKeys& keys) override
    {
        // Stops at the first indicator that fails, so on false `keys` may hold new values for the
        // earlier locks and old ones for the later locks.
        return ReadOne(m_caps, keys.caps) && ReadOne(m_num, keys.num) && ReadOne(m_scroll, keys.scroll);
    }

private:
    bool ReadOne(Atom name, bool& on)
    {
        Bool state = False;
        if (!XkbGetNamedIndicator(m_pDisplay, name, nullptr, &state, nullptr, nullptr))
            return false;
        on = state != False;
        return true;
    }

    Display* m_pDisplay;
    Atom m_caps;
    Atom m_num;
    Atom m_scroll;
};
#endif

} // namespace

std::unique_ptr<ILockReader> ILockReader::Create()
{
#ifdef ZUMI_HAVE_XKB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // Passed in as the XKB version the code was built with; a null display (no server, or an
    // incompatible extension) means no reader.
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int reason = 0;
    Display* display = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
    if (display == nullptr)
        return nullptr;
    return std::make_unique<CXkbLockReader>(display);
#else
    return nullptr;
#endif
}
