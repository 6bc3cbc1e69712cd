#pragma once

// Hands the one box sink (common/UserMessage) to Qt. Boxes of
// ShowUserMessage become modal QMessageBoxes with one OK button and the icon
// of their kind (Error: critical, Warning: warning, Information:
// information), over the active window, or over the main window while none
// is active (the boxes of the start-up, before the desktop has activated the
// window). Boxes asked for from a thread other than the GUI thread go to
// stderr instead: a poll thread must never wait for the GUI.
// Questions of AskSaveDiscardCancel become a box with Save, Discard and
// Cancel over the same window (Escape cancels). A box whose event loop is
// ended from outside (a termination signal ends every event loop) counts as
// its OK, a question as its Cancel. Call once after the QApplication exists;
// GUI thread.
void InstallMessageBoxHandler();
