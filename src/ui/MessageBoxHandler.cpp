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
    SetSaveQuestionHandler([](const std::string& text, const std::string& caption) {
        QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                        QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
        }
    });
}
