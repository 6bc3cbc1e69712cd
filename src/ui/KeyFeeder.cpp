#include "ui/KeyFeeder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/KeyboardState.h"

CKeyFeeder::CKeyFeeder(QWidget* mainWindow, CKeyboardState& state, QObject* parent)
    : QObject(parent), m_pMain(mainWindow), m_state(state)
{
    qApp->installEventFilter(this);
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
        FeedKeyEvent(m_state, event->type() == QEvent::KeyPress, key->isAutoRepeat(), MainWindowActive(),
                     key->nativeScanCode());
        break;
    }
    case QEvent::WindowDeactivate:
        if (watched == m_pMain)
            m_state.ReleaseAll();
        break;
    default:
        break;
    }
    return false;
}
