#pragma once

#include "launcher/gui/TextFit.h"

#include <QLabel>
#include <QRectF>
#include <QVector>

#include <optional>

namespace launcher::gui {

// A label that shows its whole text in a fixed box: a text wider than the
// box breaks into more lines, which stack upwards from the bottom line, and
// only where the lines allowed are not enough does the font shrink, a pixel
// at a time. The bottom line stands where a one-line label of `lineHeight`
// at the box's foot would show it, so a short text looks as in a plain
// label. The text is plain; the colour is the style sheet's, the
// horizontal alignment the label's.
class FittedLabel final : public QLabel {
    Q_OBJECT

public:
    struct Shape {
        int lineHeight;    // of the one-line label whose foot the box shares
        int maxLines;      // before the font shrinks
        int minPixelSize;  // the font never gets smaller than this
        int sideMargin;    // kept clear on the left and right of every line
    };

    FittedLabel(QWidget* parent, const Shape& shape);

    // The box's height that `lines` lines of the label's own font take.
    int boxHeight(int lines) const;
    // The text as it is drawn now.
    const FittedText& fitted() const;
    // Where each line of `fitted()` is drawn, in the label's coordinates.
    const QVector<QRectF>& lineRects() const;
    // Where lines may be drawn: the box without its side margins.
    QRectF textArea() const;
    // Whether `text` would be drawn whole, nothing cut off, in the box as it
    // is now.
    bool fitsWhole(const QString& text) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines and their places for what the label is now; laid out again
    // only when its text, font, size or alignment changed (a status line
    // repaints at every progress step of a download).
    struct Layout {
        QString text;
        QFont font;
        QSize size;
        Qt::Alignment alignment;
        FittedText fitted;
        QVector<QRectF> rects;
    };
    const Layout& _layout() const;
    FittedText _fit() const;
    // `text` broken into lines for the box's width, and how many lines the
    // box's height holds in the font chosen.
    FittedText _fitLines(const QString& text) const;
    qsizetype _linesHeld(const FittedText& text) const;
    QVector<QRectF> _lineRects(const FittedText& text) const;

    const Shape m_shape;
    mutable std::optional<Layout> m_layout;
};

}  // namespace launcher::gui
