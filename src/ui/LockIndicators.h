#pragma once

#include <memory>

// The state of the three lock keys, read from the windowing system.
struct LockKeys {
    bool caps = false;
    bool num = false;
    bool scroll = false;
    bool operator==(const LockKeys& o) const { return caps == o.caps && num == o.num && scroll == o.scroll; }
};

// Reads the lock keys. Only X11 (through XKB) can tell them here; on other
// platforms (offscreen, Wayland without X) Create() returns null and the
// status bar hides its indicators.
class ILockReader {
public:
    virtual ~ILockReader() = default;
    // False when the state cannot be read now.
    virtual bool Read(LockKeys& keys) = 0;

    // A reader for the platform the application runs on, or null.
    static std::unique_ptr<ILockReader> Create();
};
