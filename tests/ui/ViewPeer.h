#pragma once

#include "ui/TolvixView.h"

// What the tests read and do inside the main view that its users never need:
// the logging switch that a new document leaves as it was, the unplugged mark
// of a device line, and a layout for a client area below the window's least size.
class CTolvixViewPeer {
public:
    static bool IsLogging(const CTolvixView& view) { return view.IsLogging(); }
    static bool IsDeviceUnplugged(const CTolvixView& view, int row) { return view.IsDeviceUnplugged(row); }
    static void Layout(CTolvixView& view, int cx, int cy) { view.OnSize(cx, cy); }
};
