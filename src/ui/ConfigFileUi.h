#pragma once

#include <QString>

class CDevInfo;

// Loading and saving a mapping file from the window or the mapping dialog,
// with the boxes the user sees when it fails.

// Loads `path` into `dev`; on failure shows "Invalid configuration file" or
// "Unable to open file" (caption "Error") with a second line that names the
// file and says why, as LoadConfigQuietly words it; `dev` keeps what it held.
bool LoadConfigTelling(CDevInfo& dev, const QString& path);

// Saves `dev` to `path`; on failure shows "Unable to save config file" with
// the application's name as caption, and the old file keeps its bytes.
bool SaveConfigTelling(CDevInfo& dev, const QString& path);

// Loads `path` into `dev` without a box. Returns an empty string when it is
// loaded, else why not, in words for the status bar ("no such file", "it is
// not a keyboard mapping file"); `dev` then keeps what it held.
QString LoadConfigQuietly(CDevInfo& dev, const QString& path);
