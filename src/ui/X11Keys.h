#pragma once

#include <bitset>
#include <cstddef>

// What the key feeder asks of the X server, on the application's own X
// connection (Qt's, so the settings apply to the events Qt receives).
// User-interface thread only. Off the xcb platform (Wayland, offscreen), or
// when built without Xlib, each call does nothing and returns false.

// Native key codes, as QKeyEvent::nativeScanCode() gives them under X11.
constexpr std::size_t X11_KEY_CODES = 256;

// Asks the server for detectable auto-repeat: a held key then repeats as
// presses only, with no release between them, so a release is always the
// real one. Without it, each repeat is a release and a press with the same
// timestamp, and Qt can take the pair for a real release and press when the
// press is not yet in its queue (a busy machine). Returns whether the server
// agreed.
bool EnableDetectableAutoRepeat();

// Sets `down` to the keys that are down on the server now. Returns false,
// and leaves `down` alone, when it cannot tell.
bool ReadKeysDown(std::bitset<X11_KEY_CODES>& down);
