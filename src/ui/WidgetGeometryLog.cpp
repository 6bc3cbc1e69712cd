#include "ui/WidgetGeometryLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace {

QString NameOf(const QWidget* w)
{
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        return w->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
        return button->text();
    return QString::fromLatin1(w->metaObject()->className());
}

void WriteLine(QTextStream& out, const QString& title, const QString& name, const QRect& r)
{
    out << title << '\t' << name << '\t' << r.x() << '\t' << r.y() << '\t' << r.width() << '\t' << r.height()
        << '\n';
}

QRect OnScreen(const QWidget* w, const QRect& local)
{
    return QRect(w->mapToGlobal(local.topLeft()), local.size());
}

class CWidgetGeometryLog : public QObject {
public:
    CWidgetGeometryLog(const QString& path, QObject* parent) : QObject(parent), m_file(path)
    {
        m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            if (auto* w = qobject_cast<QWidget*>(watched))
                Schedule(w->window());
            break;
        case QEvent::Paint:
            // A list repaints when its lines change: they may have moved.
            if (auto* w = qobject_cast<QWidget*>(watched); w && qobject_cast<QListWidget*>(w->parentWidget()))
                Schedule(w->window());
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Several events of one window in a row give one write, once laid out.
    void Schedule(QWidget* window)
    {
        if (window == nullptr || m_pending.contains(window))
            return;
        m_pending.insert(window);
        QPointer<QWidget> guard(window);
        QTimer::singleShot(0, this, [this, guard, window] {
            m_pending.remove(window);
            if (guard != nullptr)
                Write(guard);
        });
    }

    void Write(QWidget* window)
    {
        if (!m_file.isOpen() || !window->isVisible())
            return;
        QTextStream out(&m_file);
        const QString title = window->windowTitle();
        WriteLine(out, title, NameOf(window), OnScreen(window, window->rect()));
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->window() != window)
                continue;
            const QString name = NameOf(w);
            WriteLine(out, title, name, OnScreen(w, w->rect()));
            if (auto* list = qobject_cast<QListWidget*>(w))
                for (int i = 0; i < list->count(); ++i)
                    WriteLine(out, title, name + QLatin1Char(':') + list->item(i)->text(),
                              OnScreen(list->viewport(), list->visualItemRect(list->item(i))));
        }
        out.flush();
        m_file.flush();
    }

    QFile m_file;
    QSet<QWidget*> m_pending;
};

} // namespace

void InstallWidgetGeometryLog(const QString& path)
{
    if (path.isEmpty() || qApp == nullptr)
        return;
    qApp->installEventFilter(new CWidgetGeometryLog(path, qApp));
}
