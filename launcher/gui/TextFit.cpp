#include "launcher/gui/TextFit.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace launcher::gui {

namespace {

QStringList breakLines(const QString& text, const QFont& font, qreal width) {
    QStringList lines;
    if (text.isEmpty())
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The blank a line broke at is not part of what is drawn.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    return lines;
}

// A text of phrases joined by two blanks (the version label's) breaks
// between phrases where each phrase fits a line; none when one does not.
QStringList breakBetweenPhrases(const QString& text, const QFont& font, qreal width) {
    const QString joint = QStringLiteral("  ");
    QStringList lines;
    for (const QString& phrase : text.split(joint, Qt::SkipEmptyParts)) {
        if (textWidth(phrase, font) > width)
            return {};
        if (!lines.isEmpty() && textWidth(lines.last() + joint + phrase, font) <= width)
            lines.last() += joint + phrase;
        else
            lines << phrase;
    }
    return lines;
}

}  // namespace

qreal textWidth(const QString& line, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(line);
}

FittedText fitText(const QString& text, const QFont& font, qreal width, int maxLines,
                   int minPixelSize) {
    // Status texts are single paragraphs; a line feed from a server reads as
    // a blank.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int own = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    const int largest = std::max(own, minPixelSize);
    FittedText fitted;
    for (int size = largest; size >= minPixelSize; --size) {
        fitted.font = font;
        fitted.font.setPixelSize(size);
        fitted.lines = breakBetweenPhrases(flat, fitted.font, width);
        if (fitted.lines.isEmpty() || fitted.lines.size() > maxLines)
            fitted.lines = breakLines(flat, fitted.font, width);
        fitted.lineSpacing = QFontMetricsF(fitted.font).lineSpacing();
        if (fitted.lines.size() <= maxLines)
            break;
    }
    return fitted;
}

}  // namespace launcher::gui
