#include "launcher/gui/FittedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace launcher::gui {

FittedLabel::FittedLabel(QWidget* parent, const Shape& shape) : QLabel(parent), m_shape(shape) {
    // Texts from the server or the player are never read as markup.
    setTextFormat(Qt::PlainText);
}

int FittedLabel::boxHeight(int lines) const {
    const qreal spacing = QFontMetricsF(font()).lineSpacing();
    return m_shape.lineHeight + static_cast<int>(std::ceil((lines - 1) * spacing));
}

QRectF FittedLabel::textArea() const {
    return QRectF(rect()).adjusted(m_shape.sideMargin, 0, -m_shape.sideMargin, 0);
}

const FittedLabel::Layout& FittedLabel::_layout() const {
    const Qt::Alignment alignment = this->alignment() & Qt::AlignHorizontal_Mask;
    if (!m_layout || m_layout->text != text() || m_layout->font != font() ||
        m_layout->size != size() || m_layout->alignment != alignment) {
        m_layout = Layout{text(), font(), size(), alignment, _fit(), {}};
        m_layout->rects = _lineRects(m_layout->fitted);
    }
    return *m_layout;
}

const FittedText& FittedLabel::fitted() const {
    return _layout().fitted;
}

const QVector<QRectF>& FittedLabel::lineRects() const {
    return _layout().rects;
}

FittedText FittedLabel::_fitLines(const QString& text) const {
    return fitText(text, font(), textArea().width(), m_shape.maxLines, m_shape.minPixelSize);
}

qsizetype FittedLabel::_linesHeld(const FittedText& text) const {
    const qreal room = height() - m_shape.lineHeight / 2.0 - text.lineSpacing / 2;
    return 1 + static_cast<qsizetype>(std::floor(room / text.lineSpacing + 0.01));
}

bool FittedLabel::fitsWhole(const QString& text) const {
    ensurePolished();
    const FittedText fitted = _fitLines(text);
    return fitted.lines.size() <= _linesHeld(fitted);
}

FittedText FittedLabel::_fit() const {
    const qreal width = textArea().width();
    FittedText text = _fitLines(this->text());
    // Only a text far longer than any of the launcher's own needs more lines
    // than the box holds even at the smallest size: its start stays, and the
    // last line that fits says that more was cut.
    const qsizetype fit = _linesHeld(text);
    if (text.lines.size() > fit && fit > 0) {
        const QString rest = text.lines.mid(fit - 1).join(QLatin1Char(' '));
        text.lines = text.lines.mid(0, fit - 1);
        text.lines << QFontMetricsF(text.font).elidedText(rest, Qt::ElideRight, width);
    }
    return text;
}

QVector<QRectF> FittedLabel::_lineRects(const FittedText& text) const {
    const QRectF area = textArea();
    QVector<QRectF> rects;
    const qsizetype count = text.lines.size();
    // The last line is centred in the bottom line's height; the others
    // stand above it, a line spacing apart.
    const qreal bottomCentre = height() - m_shape.lineHeight / 2.0;
    const Qt::Alignment horizontal = alignment();
    for (qsizetype i = 0; i < count; ++i) {
        const qreal centre = bottomCentre - (count - 1 - i) * text.lineSpacing;
        const qreal width = textWidth(text.lines[i], text.font);
        qreal left = area.left();
        if (horizontal & Qt::AlignHCenter)
            left = area.center().x() - width / 2;
        else if (horizontal & Qt::AlignRight)
            left = area.right() - width;
        rects << QRectF(left, centre - text.lineSpacing / 2, width, text.lineSpacing);
    }
    return rects;
}

void FittedLabel::paintEvent(QPaintEvent*) {
    const Layout& layout = _layout();
    const FittedText& text = layout.fitted;
    const QVector<QRectF>& rects = layout.rects;
    QPainter painter(this);
    painter.setFont(text.font);
    for (qsizetype i = 0; i < rects.size(); ++i) {
        style()->drawItemText(&painter, rects[i].toAlignedRect(), Qt::AlignCenter, palette(),
                              isEnabled(), text.lines[i], foregroundRole());
    }
}

}  // namespace launcher::gui
