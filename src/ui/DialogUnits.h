#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>

// The dialogs are laid out from template coordinates in dialog units: a
// horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its line height. Scaling from the dialog's own
// font keeps the proportions whatever font and size the desktop uses.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        const int alphabet =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        m_nBaseX = (alphabet / 26 + 1) / 2;
        m_nBaseY = metrics.height();
        if (m_nBaseX < 1)
            m_nBaseX = 1;
        if (m_nBaseY < 1)
            m_nBaseY = 1;
    }

    int X(int units) const { return (units * m_nBaseX + 2) / 4; }
    int Y(int units) const { return (units * m_nBaseY + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

private:
    int m_nBaseX = 1;
    int m_nBaseY = 1;
};

// Widens a control placed from the template when its text needs more room
// than the template gave it (fonts differ from desktop to desktop).
inline void FitToText(QWidget* widget)
{
    const QSize hint = widget->sizeHint();
    if (hint.width() > widget->width())
        widget->resize(hint.width(), widget->height());
}
