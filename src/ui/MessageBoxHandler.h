#pragma once

// Shows the boxes of ShowUserMessage as modal QMessageBoxes with one OK button,
// over the active window, or over the main window while none is active (the
// boxes of the start-up, before the desktop has activated the window). Boxes
// asked for from a thread other than the GUI thread go to stderr instead: a
// poll thread must never wait for the GUI.
// Questions of AskSaveDiscardCancel become a box with Save, Discard and
// Cancel over the same window (Escape cancels). Call once after the
// QApplication exists.
void InstallMessageBoxHandler();
