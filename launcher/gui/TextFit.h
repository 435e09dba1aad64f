#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace launcher::gui {

// A text broken into lines that are each at most a given width, in the
// largest pixel size of a font, from its own down to a smallest one, at
// which it takes no more than a given number of lines.
struct FittedText {
    QFont font;
    QStringList lines;
    qreal lineSpacing = 0;
};

// Lines break between words where they can and inside a word only where
// the word alone is wider than `width`; a text of phrases joined by two
// blanks breaks between its phrases where that takes no more lines.
FittedText fitText(const QString& text, const QFont& font, qreal width, int maxLines,
                   int minPixelSize);

// The width of `line` as drawn in `font`.
qreal textWidth(const QString& line, const QFont& font);

}  // namespace launcher::gui
