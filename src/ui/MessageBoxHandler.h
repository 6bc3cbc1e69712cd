#pragma once

// Shows the boxes of ShowUserMessage as modal QMessageBoxes with one OK button,
// over the active window. Boxes asked for from a thread other than the GUI
// thread go to stderr instead: a poll thread must never wait for the GUI.
// Call once after the QApplication exists.
void InstallMessageBoxHandler();
