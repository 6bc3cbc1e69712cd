#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

// Keeps the controls of a form drawn at a fixed size in their places when
// its window is made larger: each control keeps its distance to the edges it
// is anchored to, so it moves with the right or bottom edge, or grows with
// it. GUI thread only.
class CFormAnchors {
public:
    // Which way a control follows the window's growth.
    enum Follow : unsigned {
        STAY = 0,
        MOVE_RIGHT = 1u << 0, // keeps its distance to the right edge
        MOVE_DOWN = 1u << 1,  // keeps its distance to the bottom edge
        GROW_WIDE = 1u << 2,  // its right edge keeps its distance to the window's
        GROW_TALL = 1u << 3,  // its bottom edge keeps its distance to the window's
    };

    // Call once every control has its place at the form's own size `base`.
    void SetBase(const QSize& base) { m_base = base; }
    // Takes note of `widget` where it is now.
    void Add(QWidget* widget, unsigned follow);
    // Places every control for a window of `size` (never less than the base).
    void Apply(const QSize& size) const;

private:
    struct Anchor {
        QWidget* widget;
        QRect base;
        unsigned follow;
    };
    QSize m_base;
    std::vector<Anchor> m_anchors;
};
