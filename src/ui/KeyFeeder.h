#pragma once

#include <QObject>
#include <QPointer>

#include <bitset>

#include "ui/X11Keys.h"

class CKeyboardState;
class QWidget;

// The application-wide key event filter that feeds the keyboard state table
// from the main window's key events, whichever child has the focus.
//
// - Each press and release is translated from its native scan code
//   (FeedKeyEvent: auto-repeat ignored, presses only while the main window is
//   the active window, releases always).
// - When the main window loses activation, or the application goes inactive,
//   every key is released: their releases would go to another window.
// - A key that is already down when the main window becomes active is not
//   ours: its presses (the auto-repeat of a key held since before) are
//   ignored until it has been released. Only X11 can tell which keys are
//   down; elsewhere no such presses arrive.
// - Under X11 the server is asked for detectable auto-repeat, so a held key
//   never shows a release before it is really released.
// The filter never consumes an event.
class CKeyFeeder : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application. `state` must outlive the feeder.
    CKeyFeeder(QWidget* mainWindow, CKeyboardState& state, QObject* parent = nullptr);
    ~CKeyFeeder() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool MainWindowActive() const;

    QPointer<QWidget> m_pMain;
    CKeyboardState& m_state;
    // Native codes of the keys that were down when the main window last
    // became active and have not been released since.
    std::bitset<X11_KEY_CODES> m_heldBefore;
};
