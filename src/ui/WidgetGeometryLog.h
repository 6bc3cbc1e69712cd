#pragma once

#include <QString>

// For tools that drive the program from outside (tools/screenshots): when the
// environment variable ZUMI_WIDGET_GEOMETRY names a file, the program appends
// to it where its widgets are on the screen, so that a tool can click them
// without knowing the layout. One line per visible widget, fields separated by
// tabs:
//
//   <window title> TAB <name> TAB <x> TAB <y> TAB <width> TAB <height>
//
// in screen pixels. <name> is the widget's object name where it has one, else
// the text of a button or check box ("Load...", "Cancel"), else its class
// ("QComboBox"); the lines of a list widget follow as "<list name>:<line text>".
// A window's widgets are written again whenever it is shown, moved or
// resized, or one of its lists repaints: the last line for a name is where
// the widget is now.
inline constexpr const char* WIDGET_GEOMETRY_ENV = "ZUMI_WIDGET_GEOMETRY";

// Starts writing to `path` (appending). Call once after the QApplication
// exists; GUI thread. Does nothing for an empty path.
void InstallWidgetGeometryLog(const QString& path);
