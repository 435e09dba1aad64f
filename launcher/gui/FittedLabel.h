#pragma once

#include "launcher/gui/TextFit.h"

#include <QLabel>
#include <QRectF>
#include <QVector>

namespace launcher::gui {

// A label that shows its whole text in a fixed box: a text wider than the
// box breaks into more lines, which stack upwards from the bottom line, and
// only where the lines allowed are not enough does the font shrink, a pixel
// at a time. The bottom line stands where a one-line label of `lineHeight`
// at the box's foot would show it, so a short text looks as in a plain
// label. The text is plain; the colour is the style sheet's.
class FittedLabel final : public QLabel {
    Q_OBJECT

public:
    struct Shape {
        int lineHeight;    // of the one-line label whose foot the box shares
        int maxLines;      // before the font shrinks
        int minPixelSize;  // the font never gets smaller than this
        int sideMargin;    // kept clear on the left and right of every line
        Qt::Alignment horizontal;
    };

    FittedLabel(QWidget* parent, const Shape& shape);

    // The box's height that `lines` lines of the label's own font take.
    int boxHeight(int lines) const;
    // The text as it is drawn now.
    FittedText fitted() const;
    // Where each line of `fitted()` is drawn, in the label's coordinates.
    QVector<QRectF> lineRects() const;
    // Where lines may be drawn: the box without its side margins.
    QRectF textArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVector<QRectF> _lineRects(const FittedText& text) const;

    const Shape m_shape;
};

}  // namespace launcher::gui
