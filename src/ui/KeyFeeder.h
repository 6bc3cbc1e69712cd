#pragma once

#include <QObject>
#include <QPointer>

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
};
