#pragma once

// Shows the boxes of ShowUserMessage as modal QMessageBoxes with one OK button,
// over the active window. Boxes asked for from a thread other than the GUI
// thread go to stderr instead: a poll thread must never wait for the GUI.
// Questions of AskSaveDiscardCancel become a box with Save, Discard and
// Cancel over the active window (Escape cancels).
// Call once after the QApplication exists.
void InstallMessageBoxHandler();
