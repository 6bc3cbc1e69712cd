#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <bitset>

#include "ui/X11Keys.h"

class CKeyboardState;
class QKeyEvent;
class QWidget;

// The application-wide key event filter that feeds the keyboard state table
// from the main window's key events, whichever child has the focus.
// User-interface thread only.
//
// - Each press and release is translated from its native scan code
//   (FeedKeyEvent: auto-repeat ignored, presses only while the main window is
//   the active window, releases always).
// - When the main window loses activation, or the application goes inactive,
//   every key is released: their releases would go to another window.
// - A key that is already down when the main window becomes active is not
//   ours: its presses (the auto-repeat of a key held since before) are
//   ignored until it has been released and pressed again. Only X11 can tell
//   which keys are down; elsewhere no such presses arrive.
// - Under X11 the server is asked for detectable auto-repeat, so a held key
//   never shows a release before it is really released. Where the server
//   refuses, repeat pairs are joined instead (SetJoinRepeatPairs).
// The filter never consumes an event.
class CKeyFeeder : public QObject {
    Q_OBJECT
public:
    // How long a release waits for a press of the same key with the same
    // timestamp while repeat pairs are joined; later releases see this delay.
    static constexpr int REPEAT_PAIR_WAIT_MS = 40;

    // Installs itself on the application. `state` must outlive the feeder.
    CKeyFeeder(QWidget* mainWindow, CKeyboardState& state, QObject* parent = nullptr);
    ~CKeyFeeder() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Joining repeat pairs: a release (not marked auto-repeat) reaches the
    // table only after REPEAT_PAIR_WAIT_MS; a press of the same key with the
    // same timestamp that arrives meanwhile is auto-repeat, and neither of
    // the two counts. On by itself under X11 when the server refused
    // detectable auto-repeat (its repeats are such pairs, and Qt marks them
    // only when the press is already queued); off elsewhere.
    void SetJoinRepeatPairs(bool on);
    bool JoinsRepeatPairs() const { return m_bJoinPairs; }

private:
    bool MainWindowActive() const;
    // An event of a key in m_heldBefore: true when it is ours after all (a
    // release, or the key was released and is now pressed again).
    bool OwnHeldKey(const QKeyEvent& key, bool press, quint32 native);
    // One pass of a key event while pairs are joined; true when the event is
    // dealt with (held back, or joined as auto-repeat).
    bool JoinRepeatPair(const QKeyEvent& key, bool press, quint32 native);
    void ApplyRelease(quint32 native);
    void ReleaseAll();

    QPointer<QWidget> m_pMain;
    CKeyboardState& m_state;
    // Native codes of the keys that were down when the main window last
    // became active and have not been released and pressed again since, and
    // of those the ones released since, with the release's timestamp.
    std::bitset<X11_KEY_CODES> m_heldBefore;
    std::bitset<X11_KEY_CODES> m_heldReleased;
    std::array<quint64, X11_KEY_CODES> m_heldReleaseTime{};

    bool m_bJoinPairs = false;
    // Releases held back, with their timestamps.
    std::bitset<X11_KEY_CODES> m_pending;
    std::array<quint64, X11_KEY_CODES> m_pendingTime{};
};
