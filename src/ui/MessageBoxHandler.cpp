#include "ui/MessageBoxHandler.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <cstdio>

#include "common/UserMessage.h"

namespace {

// The window a box belongs to: the active one, else the main window. Boxes
// of the start-up come before the desktop has activated the new main
// window; without an owner they would be centred on the screen by themselves.
QWidget* BoxOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible())
            return w;
    return nullptr;
}

QMessageBox::Icon IconOf(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Information:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

void InstallMessageBoxHandler()
{
    SetUserMessageHandler([](MessageKind kind, const std::string& text, const std::string& caption) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || QThread::currentThread() != app->thread()) {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            return;
        }
        QMessageBox box(IconOf(kind), QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, BoxOwner());
        box.exec();
    });
    SetSaveQuestionHandler([](const std::string& text, const std::string& caption) {
        QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                        QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        // Alt with the underlined letter answers, whatever the desktop's own button texts.
        box.button(QMessageBox::Save)->setText(QMessageBox::tr("&Save"));
        box.button(QMessageBox::Discard)->setText(QMessageBox::tr("&Discard"));
        box.button(QMessageBox::Cancel)->setText(QMessageBox::tr("&Cancel"));
        const int answer = box.exec();
        // Ended from outside (the run is ending): as its Cancel.
        if (UserMessagesEnded())
            return SaveChoice::Cancel;
        switch (answer) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
        }
    });
}
