#include "ui/KeyFeeder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "platform/KeyboardState.h"

CKeyFeeder::CKeyFeeder(QWidget* mainWindow, CKeyboardState& state, QObject* parent)
    : QObject(parent), m_pMain(mainWindow), m_state(state)
{
    qApp->installEventFilter(this);
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (x11 && !EnableDetectableAutoRepeat())
        m_bJoinPairs = true;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            ReleaseAll();
    });
}

CKeyFeeder::~CKeyFeeder()
{
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

void CKeyFeeder::SetJoinRepeatPairs(bool on)
{
    m_bJoinPairs = on;
    for (std::size_t code = 0; code < X11_KEY_CODES; ++code)
        if (m_pending.test(code))
            ApplyRelease(static_cast<quint32>(code));
}

bool CKeyFeeder::MainWindowActive() const
{
    return m_pMain != nullptr && m_pMain->isActiveWindow();
}

void CKeyFeeder::ApplyRelease(quint32 native)
{
    m_pending.reset(native);
    FeedKeyEvent(m_state, false, false, MainWindowActive(), native);
}

void CKeyFeeder::ReleaseAll()
{
    m_pending.reset();
    m_state.ReleaseAll();
}

bool CKeyFeeder::OwnHeldKey(const QKeyEvent& key, bool press, quint32 native)
{
    // A repeat pair shares one timestamp, so only a press at another moment
    // than the last release is a new press.
    if (!press) {
        if (!key.isAutoRepeat()) {
            m_heldReleased.set(native);
            m_heldReleaseTime[native] = key.timestamp();
        }
        return true;
    }
    if (key.isAutoRepeat() || !m_heldReleased.test(native) || m_heldReleaseTime[native] == key.timestamp())
        return false;
    m_heldBefore.reset(native);
    return true;
}

bool CKeyFeeder::JoinRepeatPair(const QKeyEvent& key, bool press, quint32 native)
{
    const quint64 time = key.timestamp();
    const bool pendingNow = m_pending.test(native) && m_pendingTime[native] == time;
    if (press) {
        if (pendingNow) {
            // Auto-repeat. Later passes of this press find the key still down.
            m_pending.reset(native);
            return true;
        }
        if (m_pending.test(native))
            ApplyRelease(native); // released, then really pressed again
        return false;
    }
    if (key.isAutoRepeat())
        return false; // a pair Qt saw itself
    if (pendingNow)
        return true; // a later pass of the held-back release
    if (m_pending.test(native))
        ApplyRelease(native);
    m_pending.set(native);
    m_pendingTime[native] = time;
    QTimer::singleShot(REPEAT_PAIR_WAIT_MS, this, [this, native, time] {
        if (m_pending.test(native) && m_pendingTime[native] == time)
            ApplyRelease(native);
    });
    return true;
}

bool CKeyFeeder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key event passes the filter once per receiver (window, focus
        // widget, its parents); pressing or releasing a key twice is harmless.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool press = event->type() == QEvent::KeyPress;
        const quint32 native = key->nativeScanCode();
        if (native < X11_KEY_CODES && m_heldBefore.test(native) && !OwnHeldKey(*key, press, native))
            break;
        if (m_bJoinPairs && native < X11_KEY_CODES && JoinRepeatPair(*key, press, native))
            break;
        FeedKeyEvent(m_state, press, key->isAutoRepeat(), MainWindowActive(), native);
        break;
    }
    case QEvent::WindowActivate:
        // Before any key event that reaches the active window.
        if (watched == m_pMain) {
            if (!ReadKeysDown(m_heldBefore))
                m_heldBefore.reset();
            m_heldReleased.reset();
        }
        break;
    case QEvent::WindowDeactivate:
        if (watched == m_pMain)
            ReleaseAll();
        break;
    default:
        break;
    }
    return false;
}
