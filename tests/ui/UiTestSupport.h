#pragma once

// Helpers shared by the user-interface tests: one headless QApplication for
// the whole test program, the windows' services for tests, the controls of
// the main window found by the names a user sees, and small drivers that
// click and type into real widgets the way a user does.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/DevInfo.h"
#include "ui/FilePrompt.h"
#include "ui/Services.h"
#include "ui/TolvixView.h"

// GoogleTest prints a QString as its text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace zumi_test {

// The application object of the test program, created on first use on the
// offscreen platform. It is never destroyed: widgets of a test are gone by then.
inline QApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "zumi-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs queued events for a moment.
inline void ProcessEvents()
{
    TestApp().processEvents();
    QApplication::sendPostedEvents();
}

// Runs the GUI event loop until `done` returns true or `limit` has passed;
// returns whether `done` came true.
template <typename Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Shows a top-level widget and makes it the active window, so that focus
// changes send their FocusIn/FocusOut events as they do on a desktop.
// Returns whether the window became active.
inline bool ShowActive(QWidget* window)
{
    TestApp();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QDeadlineTimer deadline(2000);
    while (!window->isActiveWindow() && !deadline.hasExpired())
        QTest::qWait(5);
    ProcessEvents();
    return window->isActiveWindow();
}

// Clicks the left mouse button at the centre of cell (row, column) of an item
// view, on its viewport, as a user does.
inline void ClickCell(QAbstractItemView* view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ProcessEvents();
}

// Clicks a widget (a button, an edit box) in its middle.
inline void ClickWidget(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    ProcessEvents();
}

// Key A as the window gets it under X11 and Wayland: native scan code 38
// (evdev 30 + 8), which the keyboard input knows as scan code 30.
constexpr quint32 NATIVE_KEY_A = 38;
constexpr int SCAN_KEY_A = 30;

// Sends a press or release of key A, with its native scan code, to `to`.
inline void SendKeyA(QWidget* to, QEvent::Type type, bool autoRepeat = false)
{
    QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, NATIVE_KEY_A, 0x61, 0, QStringLiteral("a"), autoRepeat);
    QCoreApplication::sendEvent(to, &event);
}

// Types text into the widget that has the keyboard focus, key by key.
inline void TypeText(QWidget* widget, const QString& text)
{
    QTest::keyClicks(widget, text);
    ProcessEvents();
}

// Runs `open`, which shows a modal dialog of type T and returns once it has
// closed; while it is up, runs `drive` on it once (the dialog's own loop runs
// the timer), then rejects it if `drive` left it open. Returns whether the
// dialog came up and was driven.
template <typename T, typename Open, typename Drive> bool DriveModal(Open open, Drive drive)
{
    bool driven = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
        if (driven || dlg == nullptr || !dlg->isVisible())
            return;
        driven = true;
        timer.stop();
        drive(*dlg);
        if (dlg->isVisible())
            dlg->reject();
    });
    timer.start();
    open();
    ProcessEvents();
    return driven;
}

// The native scan code X11 and Wayland give a key (the evdev code + 8), for
// the keys the tests press; 0 for any other.
inline quint32 NativeScanCode(Qt::Key key)
{
    static const struct {
        Qt::Key key;
        quint32 native;
    } CODES[] = {
        {Qt::Key_Escape, 9}, {Qt::Key_1, 10},         {Qt::Key_2, 11},      {Qt::Key_3, 12},
        {Qt::Key_4, 13},     {Qt::Key_5, 14},         {Qt::Key_6, 15},      {Qt::Key_7, 16},
        {Qt::Key_8, 17},     {Qt::Key_9, 18},         {Qt::Key_0, 19},      {Qt::Key_Minus, 20},
        {Qt::Key_Plus, 21},  {Qt::Key_Backspace, 22}, {Qt::Key_Tab, 23},    {Qt::Key_Backtab, 23},
        {Qt::Key_Q, 24},     {Qt::Key_W, 25},         {Qt::Key_E, 26},      {Qt::Key_R, 27},
        {Qt::Key_T, 28},     {Qt::Key_Y, 29},         {Qt::Key_U, 30},      {Qt::Key_I, 31},
        {Qt::Key_O, 32},     {Qt::Key_P, 33},         {Qt::Key_Return, 36}, {Qt::Key_Control, 37},
        {Qt::Key_A, 38},     {Qt::Key_S, 39},         {Qt::Key_D, 40},      {Qt::Key_F, 41},
        {Qt::Key_G, 42},     {Qt::Key_H, 43},         {Qt::Key_J, 44},      {Qt::Key_K, 45},
        {Qt::Key_L, 46},     {Qt::Key_Shift, 50},     {Qt::Key_Z, 52},      {Qt::Key_X, 53},
        {Qt::Key_C, 54},     {Qt::Key_V, 55},         {Qt::Key_B, 56},      {Qt::Key_N, 57},
        {Qt::Key_M, 58},     {Qt::Key_Alt, 64},       {Qt::Key_Space, 65},  {Qt::Key_F2, 68},
        {Qt::Key_Home, 110}, {Qt::Key_Up, 111},       {Qt::Key_Left, 113},  {Qt::Key_Right, 114},
        {Qt::Key_End, 115},  {Qt::Key_Down, 116},
    };
    for (const auto& c : CODES)
        if (c.key == key)
            return c.native;
    return 0;
}

// The text a key types, as the keyboard gives it with the event.
inline QString KeyText(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar c(QLatin1Char(static_cast<char>('a' + (key - Qt::Key_A))));
        return (modifiers & Qt::ShiftModifier) ? c.toUpper() : c;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QLatin1Char(static_cast<char>('0' + (key - Qt::Key_0))));
    switch (key) {
    case Qt::Key_Space:
        return QStringLiteral(" ");
    case Qt::Key_Minus:
        return QStringLiteral("-");
    case Qt::Key_Plus:
        return QStringLiteral("+");
    case Qt::Key_Return:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    default:
        return QString();
    }
}

// Where the keyboard sends a key now: the open pop-up (a menu), else the
// widget with the focus, else the active window, else `fallback`.
inline QWidget* KeyTarget(QWidget* fallback = nullptr)
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return fallback;
}

// Sends one key event with its native scan code to where the keyboard sends it.
inline void SendKeyEvent(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, QWidget* fallback)
{
    QWidget* to = KeyTarget(fallback);
    if (to == nullptr)
        return;
    QKeyEvent event(type, key, modifiers, NativeScanCode(key), 0, 0, KeyText(key, modifiers));
    QCoreApplication::sendEvent(to, &event);
}

// Presses and releases `key` as a user does, with its native scan code, where
// the keyboard would send it. The modifier keys in `modifiers` (Alt, Ctrl,
// Shift) go down first and come up last. A key that opens a modal dialog
// returns once the dialog has closed (drive it with DriveModal).
inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     QWidget* fallback = nullptr)
{
    static const struct {
        Qt::KeyboardModifier modifier;
        Qt::Key key;
    } MODIFIERS[] = {{Qt::ShiftModifier, Qt::Key_Shift},
                     {Qt::ControlModifier, Qt::Key_Control},
                     {Qt::AltModifier, Qt::Key_Alt}};
    Qt::KeyboardModifiers held;
    for (const auto& m : MODIFIERS)
        if (modifiers & m.modifier) {
            SendKeyEvent(QEvent::KeyPress, m.key, held, fallback);
            held |= m.modifier;
        }
    SendKeyEvent(QEvent::KeyPress, key, modifiers, fallback);
    SendKeyEvent(QEvent::KeyRelease, key, modifiers, fallback);
    for (auto it = std::rbegin(MODIFIERS); it != std::rend(MODIFIERS); ++it)
        if (modifiers & it->modifier) {
            held &= ~Qt::KeyboardModifiers(it->modifier);
            SendKeyEvent(QEvent::KeyRelease, it->key, held, fallback);
        }
    ProcessEvents();
}

// Alt with `key`, as for a mnemonic; then waits while a button that the
// mnemonic pressed shows itself pressed (it clicks after 100 ms).
inline void PressMnemonic(Qt::Key key)
{
    PressKey(key, Qt::AltModifier);
    QTest::qWait(150);
    ProcessEvents();
}

// Types `text` key by key (digits, letters, space, '-' and '+').
inline void TypeKeys(const QString& text)
{
    for (const QChar c : text) {
        const char l = c.toLatin1();
        Qt::Key key = Qt::Key_unknown;
        if (l >= 'a' && l <= 'z')
            key = static_cast<Qt::Key>(Qt::Key_A + (l - 'a'));
        else if (l >= '0' && l <= '9')
            key = static_cast<Qt::Key>(Qt::Key_0 + (l - '0'));
        else if (l == ' ')
            key = Qt::Key_Space;
        else if (l == '-')
            key = Qt::Key_Minus;
        else if (l == '+')
            key = Qt::Key_Plus;
        PressKey(key);
    }
}

// The object name of the widget with the keyboard focus, "<none>" without one.
inline QString FocusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus == nullptr ? QStringLiteral("<none>") : focus->objectName();
}

// Where the focus goes: the name of the widget that has it now, then after
// each of `steps` presses of Tab (or of Shift+Tab when `back`).
inline std::vector<QString> FocusWalk(int steps, bool back = false)
{
    std::vector<QString> names{FocusName()};
    for (int i = 0; i < steps; ++i) {
        if (back)
            PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        else
            PressKey(Qt::Key_Tab);
        names.push_back(FocusName());
    }
    return names;
}

// A device record as its input source announces it: the keyboard is
// "Keyboard:1", a gamepad "name:instance".
inline void MakeKeyboardRecord(CDevInfo& dev)
{
    dev.m_nType = DEVTYPE_KEYBOARD;
    dev.m_strName = "Keyboard";
    dev.m_nInstance = 1;
}
inline void MakePadRecord(CDevInfo& dev, const char* name, int instance)
{
    dev.m_nType = DEVTYPE_PAD;
    dev.m_strName = name;
    dev.m_nInstance = instance;
}

class ScopedFilePrompt;

// The prompt answerer in charge: the innermost ScopedFilePrompt alive.
inline ScopedFilePrompt*& CurrentFilePrompt()
{
    static ScopedFilePrompt* current = nullptr;
    return current;
}

// Answers the file prompts of the windows made with TestServices() from a
// list while alive, and records what kind of prompt was asked for. An
// exhausted list answers with "" (the user cancels).
class ScopedFilePrompt {
public:
    explicit ScopedFilePrompt(std::vector<QString> answers = {})
        : m_answers(answers.begin(), answers.end()), m_previous(CurrentFilePrompt())
    {
        CurrentFilePrompt() = this;
    }
    ~ScopedFilePrompt() { CurrentFilePrompt() = m_previous; }
    ScopedFilePrompt(const ScopedFilePrompt&) = delete;
    ScopedFilePrompt& operator=(const ScopedFilePrompt&) = delete;

    void Answer(const QString& path) { m_answers.push_back(path); }
    const std::vector<FilePromptKind>& Kinds() const { return m_kinds; }
    // The file each prompt proposed (its folder and name), "" where none.
    const std::vector<QString>& Proposals() const { return m_proposals; }

    QString Ask(FilePromptKind kind, const QString& proposed = QString())
    {
        m_kinds.push_back(kind);
        m_proposals.push_back(proposed);
        if (m_answers.empty())
            return QString();
        QString answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

private:
    std::deque<QString> m_answers;
    std::vector<FilePromptKind> m_kinds;
    std::vector<QString> m_proposals;
    ScopedFilePrompt* m_previous;
};

// The file prompt of the tests: the current ScopedFilePrompt answers; with
// none alive the prompt is cancelled and stderr says so.
inline QString ScriptedFilePrompt(QWidget*, FilePromptKind kind, const QString&, const QString& proposed)
{
    if (ScopedFilePrompt* prompt = CurrentFilePrompt())
        return prompt->Ask(kind, proposed);
    std::fprintf(stderr, "zumi-test: a file prompt that no ScopedFilePrompt answers: cancelled\n");
    return QString();
}

// The windows' services for tests: the real ones, but file prompts answered
// by ScopedFilePrompt and a web button that opens nothing (stderr says so).
// Tests replace more members where they need fakes.
inline CServices TestServices()
{
    CServices services = DefaultServices();
    services.promptFile = ScriptedFilePrompt;
    services.openUrl = [](const QUrl&) {
        std::fprintf(stderr, "zumi-test: the web button was clicked with no browser to open\n");
        return false;
    };
    return services;
}

// A child of `root` that must be there: with none the test program stops.
template <typename T> T* Found(const QObject& root, const QString& name)
{
    T* child = root.findChild<T*>(name);
    if (child == nullptr) {
        std::fprintf(stderr, "zumi-test: no %s named \"%s\"\n", T::staticMetaObject.className(),
                     qPrintable(name));
        std::abort();
    }
    return child;
}

// The main view's controls, as its object names (or texts) give them.
inline QListWidget* DeviceList(const QWidget& view)
{
    return Found<QListWidget>(view, QStringLiteral("devices"));
}
inline QListWidget* MessageLog(const QWidget& view)
{
    return Found<QListWidget>(view, QStringLiteral("messages"));
}
inline QCheckBox* LoggingBox(const QWidget& view)
{
    return Found<QCheckBox>(view, QStringLiteral("logging"));
}
inline QCheckBox* CommsBox(const QWidget& view)
{
    return Found<QCheckBox>(view, QStringLiteral("comms"));
}
inline QPushButton* WebButton(const QWidget& view)
{
    return Found<QPushButton>(view, QStringLiteral("web"));
}
inline QLabel* MessagesLabel(const QWidget& view)
{
    return Found<QLabel>(view, QStringLiteral("messagesLabel"));
}
inline QPushButton* ButtonWithText(const QWidget& root, const QString& text)
{
    // A button's text may mark its mnemonic with '&'.
    for (QPushButton* button : root.findChildren<QPushButton*>())
        if (QString(button->text()).remove(QLatin1Char('&')) == text)
            return button;
    std::fprintf(stderr, "zumi-test: no button \"%s\"\n", qPrintable(text));
    std::abort();
}
inline QPushButton* LoadButton(const QWidget& view)
{
    return ButtonWithText(view, QStringLiteral("Load..."));
}
inline QPushButton* SaveButton(const QWidget& view)
{
    return ButtonWithText(view, QStringLiteral("Save..."));
}

// An action or a status bar pane of the main window, by its object name.
inline QAction* ActionNamed(const QWidget& window, const char* name)
{
    return Found<QAction>(window, QString::fromLatin1(name));
}
inline QLabel* PaneNamed(const QWidget& window, const char* name)
{
    return Found<QLabel>(window, QString::fromLatin1(name));
}

// The lines of the main view's message log, oldest first.
inline std::vector<std::string> LogLines(const QWidget& view)
{
    std::vector<std::string> lines;
    QListWidget* log = Found<QListWidget>(view, QStringLiteral("messages"));
    for (int i = 0; i < log->count(); ++i)
        lines.push_back(log->item(i)->text().toStdString());
    return lines;
}

// The record of the device line that reads `line` ("Keyboard:1"), or null.
inline CDevInfo* DeviceOnLine(const CTolvixView& view, const QString& line)
{
    QListWidget* list = DeviceList(view);
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == line)
            return view.DeviceAt(row);
    return nullptr;
}

} // namespace zumi_test
