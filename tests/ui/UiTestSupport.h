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
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/DevInfo.h"
#include "ui/FilePrompt.h"
#include "ui/Services.h"
#include "ui/TolvixView.h"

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

    QString Ask(FilePromptKind kind)
    {
        m_kinds.push_back(kind);
        if (m_answers.empty())
            return QString();
        QString answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

private:
    std::deque<QString> m_answers;
    std::vector<FilePromptKind> m_kinds;
    ScopedFilePrompt* m_previous;
};

// The file prompt of the tests: the current ScopedFilePrompt answers; with
// none alive the prompt is cancelled and stderr says so.
inline QString ScriptedFilePrompt(QWidget*, FilePromptKind kind, const QString&)
{
    if (ScopedFilePrompt* prompt = CurrentFilePrompt())
        return prompt->Ask(kind);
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
    for (QPushButton* button : root.findChildren<QPushButton*>())
        if (button->text() == text)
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
