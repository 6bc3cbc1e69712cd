#pragma once

#include <QLabel>
#include <QString>

#include <functional>

class QFontMetrics;

// A label (a status bar pane) that shows as much of its text as its width
// allows, cut by its elider, with the whole text in its tooltip. It is never
// narrower than `leastText` (or its whole text, when that is shorter) and
// never wider than its whole text; in between it takes what its layout gives
// it. GUI thread only.
class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    // Cuts `text` to `width` pixels in `metrics`.
    using Elider = std::function<QString(const QString& text, const QFontMetrics& metrics, int width)>;

    CElidedLabel(Elider elide, const QString& leastText, QWidget* parent = nullptr);

    // Shows `text`, cut to fit; the tooltip says `toolTip`.
    void SetFullText(const QString& text, const QString& toolTip);
    const QString& FullText() const { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The room around the text: frame, margins and indent.
    int Chrome() const;
    void Refit();

    Elider m_elide;
    QString m_leastText;
    QString m_full;
};
