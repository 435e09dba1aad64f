#include "launcher/gui/buttons/TextButton.h"

#include "launcher/globals/globals.h"
#include "launcher/gui/TextFit.h"

#include <QFont>
#include <QPainter>

#include <cmath>

namespace launcher::gui {

namespace {

QColor textColor() {
    return QColor(QString::fromLatin1(DISPLAY_COLOR));
}

// The caption keeps this far from each end of the plate, off its frame.
constexpr int CAPTION_MARGIN = 8;
// A caption too long for its plate shrinks, but no further than this.
constexpr int MIN_CAPTION_PIXEL_SIZE = 10;

QFont captionFont(const QString& text, int width) {
    QFont font(QString::fromLatin1(DISPLAY_FONT));
    font.setPixelSize(TextButton::FONT_PIXEL_SIZE);
    font.setLetterSpacing(QFont::AbsoluteSpacing, TextButton::LETTER_SPACING);
    font.setHintingPreference(QFont::PreferNoHinting);
    return fitText(text, font, width - 2 * CAPTION_MARGIN, 1, MIN_CAPTION_PIXEL_SIZE).font;
}

}  // namespace

TextButton::TextButton(QWidget* parent, const QString& text, int width, bool pressed)
    : LauncherButton(parent) {
    if (width != 0 && width < 2 * CAP_WIDTH)
        qFatal("TextButton: a width of %d leaves no room between the two %d-pixel caps", width,
               CAP_WIDTH);
    const QPixmap blank = asset(QString::fromLatin1(BLANK_BUTTON));
    if (width == 0)
        width = blank.width();
    // Read now that the parent is set: that decides the screen.
    const int scale = static_cast<int>(std::ceil(devicePixelRatioF()));
    // A plate that did not load leaves every look empty: the button shows
    // nothing and never clicks, like any button without its art.
    if (!blank.isNull()) {
        const QFont font = captionFont(text, width);
        img_clicked = _render(blank, text, font, width, scale, DOWN_TINT);
        if (pressed) {
            img_base = img_clicked;
            img_over = img_clicked;
        } else {
            img_base = _render(blank, text, font, width, scale);
            img_over = _render(blank, text, font, width, scale, ROLLOVER_TINT);
        }
    }
    setScaledContents(true);
    setPixmap(img_base);
    setFixedSize(width, blank.height());
}

QPixmap TextButton::_render(const QPixmap& blank, const QString& text, int width, int scale,
                            const QColor& tint) {
    return _render(blank, text, captionFont(text, width), width, scale, tint);
}

QPixmap TextButton::_render(const QPixmap& blank, const QString& text, const QFont& font, int width,
                            int scale, const QColor& tint) {
    const int h = blank.height();
    QPixmap look(width * scale, h * scale);
    look.fill(Qt::transparent);

    QPainter painter(&look);
    painter.scale(scale, scale);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);

    const int right = blank.width() - CAP_WIDTH;
    painter.drawPixmap(QRect(0, 0, CAP_WIDTH, h), blank, QRect(0, 0, CAP_WIDTH, h));
    painter.drawPixmap(QRect(CAP_WIDTH, 0, width - 2 * CAP_WIDTH, h), blank,
                       QRect(CAP_WIDTH, 0, right - CAP_WIDTH, h));
    painter.drawPixmap(QRect(width - CAP_WIDTH, 0, CAP_WIDTH, h), blank,
                       QRect(right, 0, CAP_WIDTH, h));

    if (tint.isValid()) {
        // Keeps the plate's alpha: the transparent surround stays transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(QRect(0, 0, width, h), tint);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    // After the tint, so the caption has one colour in every look.
    painter.setFont(font);
    painter.setPen(textColor());
    painter.drawText(QRect(0, 0, width, h), Qt::AlignCenter, text);
    painter.end();
    return look;
}

void TextButton::on_click() {
    emit clicked();
}

}  // namespace launcher::gui
