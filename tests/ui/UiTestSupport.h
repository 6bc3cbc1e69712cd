#pragma once

// Helpers shared by the user-interface tests: one headless QApplication for
// the whole test program, and small drivers that click and type into real
// widgets the way a user does.

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "ui/FilePrompt.h"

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

// Answers the file prompts from a list while alive, and records what kind of
// prompt was asked for. An exhausted list answers with "" (the user cancels).
class ScopedFilePrompt {
public:
    explicit ScopedFilePrompt(std::vector<QString> answers = {}) : m_answers(answers.begin(), answers.end())
    {
        m_previous = SetFilePromptHook([this](FilePromptKind kind) {
            m_kinds.push_back(kind);
            if (m_answers.empty())
                return QString();
            QString answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    ~ScopedFilePrompt() { SetFilePromptHook(std::move(m_previous)); }
    ScopedFilePrompt(const ScopedFilePrompt&) = delete;
    ScopedFilePrompt& operator=(const ScopedFilePrompt&) = delete;

    void Answer(const QString& path) { m_answers.push_back(path); }
    const std::vector<FilePromptKind>& Kinds() const { return m_kinds; }

private:
    std::deque<QString> m_answers;
    std::vector<FilePromptKind> m_kinds;
    FilePromptHook m_previous;
};

} // namespace zumi_test
