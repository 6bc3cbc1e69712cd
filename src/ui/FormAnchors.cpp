/*
 * Records each control's geometry at the base size. Apply then moves or widens each control by
 * however much the window exceeds that base.
 */
#include "ui/FormAnchors.h"

#include <QWidget>

#include <algorithm>

void CFormAnchors::Add(QWidget* widget, unsigned follow)
{
    m_anchors.push_back({widget, widget->geometry(), follow});
}

void CFormAnchors::Apply(const QSize& size) const
{
    // Clamped at 0, so a window smaller than the base leaves the controls where they were at the
    // base size.
    const int dx = std::max(0, size.width() - m_base.width());
    const int dy = std::max(0, size.height() - m_base.height());
    for (const Anchor& a : m_anchors) {
        QRect r = a.base;
        r.translate((a.follow & MOVE_RIGHT) ? dx : 0, (a.follow & MOVE_DOWN) ? dy : 0);
        r.setSize(r.size() + QSize((a.follow & GROW_WIDE) ? dx : 0, (a.follow & GROW_TALL) ? dy : 0));
        a.widget->setGeometry(r);
    }
}
