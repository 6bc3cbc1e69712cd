#include "ui/MessageBoxHandler.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

#include "common/UserMessage.h"

void InstallMessageBoxHandler()
{
    SetUserMessageHandler([](const std::string& text, const std::string& caption) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || QThread::currentThread() != app->thread()) {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            return;
        }
        const QString qCaption = QString::fromStdString(caption);
        QMessageBox box(qCaption == QLatin1String("Error") ? QMessageBox::Warning : QMessageBox::Information,
                        qCaption, QString::fromStdString(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    });
}
