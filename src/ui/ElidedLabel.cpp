#include "ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QLayout>
#include <QResizeEvent>

#include <algorithm>
#include <utility>

CElidedLabel::CElidedLabel(Elider elide, const QString& leastText, QWidget* parent)
    : QLabel(parent), m_elide(std::move(elide)), m_leastText(leastText)
{
}

void CElidedLabel::SetFullText(const QString& text, const QString& toolTip)
{
    m_full = text;
    setToolTip(toolTip);
    setMaximumWidth(sizeHint().width());
    updateGeometry();
    // The pane takes its new width now, so that what it shows fits at once.
    if (QWidget* parent = parentWidget(); parent != nullptr && parent->layout() != nullptr)
        parent->layout()->activate();
    Refit();
}

int CElidedLabel::Chrome() const
{
    // The frame and margins, both sides of the text, and the indent before it
    // (a framed label's is half an "x" unless set).
    const QMargins m = contentsMargins();
    const int indentation = indent() >= 0      ? indent()
                            : frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                                               : 0;
    return m.left() + m.right() + 2 * margin() + indentation;
}

QSize CElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_full) + Chrome(), QLabel::sizeHint().height());
}

QSize CElidedLabel::minimumSizeHint() const
{
    const int least =
        std::min(fontMetrics().horizontalAdvance(m_leastText), fontMetrics().horizontalAdvance(m_full));
    return QSize(least + Chrome(), QLabel::minimumSizeHint().height());
}

void CElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Refit();
}

void CElidedLabel::Refit()
{
    const int room = width() - Chrome();
    const QString shown =
        fontMetrics().horizontalAdvance(m_full) <= room ? m_full : m_elide(m_full, fontMetrics(), room);
    if (shown != text())
        setText(shown);
}
