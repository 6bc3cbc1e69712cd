#include "ui/KeyFeeder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/KeyboardState.h"

CKeyFeeder::CKeyFeeder(QWidget* mainWindow, CKeyboardState& state, QObject* parent)
    : QObject(parent), m_pMain(mainWindow), m_state(state)
{
    qApp->installEventFilter(this);
    EnableDetectableAutoRepeat();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            m_state.ReleaseAll();
    });
}

CKeyFeeder::~CKeyFeeder()
{
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

bool CKeyFeeder::MainWindowActive() const
{
    return m_pMain != nullptr && m_pMain->isActiveWindow();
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
        if (native < X11_KEY_CODES && m_heldBefore.test(native)) {
            if (press)
                break;
            m_heldBefore.reset(native);
        }
        FeedKeyEvent(m_state, press, key->isAutoRepeat(), MainWindowActive(), native);
        break;
    }
    case QEvent::WindowActivate:
        // Before any key event that reaches the active window.
        if (watched == m_pMain && !ReadKeysDown(m_heldBefore))
            m_heldBefore.reset();
        break;
    case QEvent::WindowDeactivate:
        if (watched == m_pMain)
            m_state.ReleaseAll();
        break;
    default:
        break;
    }
    return false;
}
