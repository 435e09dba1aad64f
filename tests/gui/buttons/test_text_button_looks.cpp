// The text button's three looks, rendered at the screen's pixel ratio. CTest
// runs this program once per ratio (tests/gui/CMakeLists.txt), saying how
// many device pixels a look must have per logical pixel: the next whole
// number.

#include "launcher/globals/globals.h"
#include "launcher/gui/buttons/TextButton.h"

#include "tests/gui/GuiTest.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

using namespace launcher;
using namespace launcher::gui;
using namespace launcher::test;

namespace {

// The screen that CTest chose, "<QT_SCALE_FACTOR>,<whole render scale>".
QList<QByteArray> screen() {
    const QList<QByteArray> parts = qgetenv("VELMORA_TEST_SCREEN").split(',');
    EXPECT_EQ(parts.size(), 2) << "run through CTest, which sets VELMORA_TEST_SCREEN";
    return parts.size() == 2 ? parts : QList<QByteArray>{"1", "1"};
}

qreal screenRatio() {
    return screen()[0].toDouble();
}

int expectedScale() {
    return screen()[1].toInt();
}

struct Looks {
    QImage normal, over, pressed;
};

// The looks as the button shows them: at rest, hovered, held.
Looks looksOf(TextButton* button) {
    Looks looks;
    looks.normal = shownImage(*button);
    enter(button);
    looks.over = shownImage(*button);
    press(button);
    looks.pressed = shownImage(*button);
    release(button, Qt::LeftButton, {-10, -10});
    leave(button);
    return looks;
}

struct Made {
    QWidget parent;
    TextButton* button;
    Made(const QString& text, int width = 0) : button(new TextButton(&parent, text, width)) {}
};

// Each block of scale x scale device pixels averaged into one pixel.
QImage downscale(const QImage& image, int scale) {
    QImage out(image.width() / scale, image.height() / scale, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const QColor c = image.pixelColor(x * scale + dx, y * scale + dy);
                    r += c.red();
                    g += c.green();
                    b += c.blue();
                    a += c.alpha();
                }
            }
            const int n = scale * scale;
            out.setPixelColor(x, y, QColor(r / n, g / n, b / n, a / n));
        }
    }
    return out;
}

// Largest difference of any channel, with colour weighed by coverage so that
// nearly transparent edge pixels do not count their meaningless colour.
int difference(QColor p, QColor q) {
    const auto weigh = [](int channel, int alpha) { return channel * alpha / 255; };
    return std::max({std::abs(p.alpha() - q.alpha()),
                     std::abs(weigh(p.red(), p.alpha()) - weigh(q.red(), q.alpha())),
                     std::abs(weigh(p.green(), p.alpha()) - weigh(q.green(), q.alpha())),
                     std::abs(weigh(p.blue(), p.alpha()) - weigh(q.blue(), q.alpha()))});
}

TEST(TextButtonLooks, TheEnvironmentSetsTheRatio) {
    Made made("WIKI");
    EXPECT_DOUBLE_EQ(made.button->devicePixelRatioF(), screenRatio());
    EXPECT_EQ(expectedScale(), static_cast<int>(std::ceil(screenRatio())));
}

TEST(TextButtonLooks, SizesAtTheScreensRatio) {
    const int s = expectedScale();
    struct Case {
        int width;
        int logical;
    };
    for (const Case c : {Case{0, 133}, Case{133, 133}, Case{200, 200}, Case{48, 48}}) {
        SCOPED_TRACE(c.width);
        Made made("SUPPORT", c.width);
        EXPECT_EQ(made.button->size(), QSize(c.logical, 30));
        EXPECT_EQ(made.button->minimumSize(), made.button->maximumSize()) << "fixed size";
        EXPECT_TRUE(made.button->hasScaledContents());
        EXPECT_EQ(made.button->pixmap().devicePixelRatio(), 1.0);
        const Looks looks = looksOf(made.button);
        for (const QImage& look : {looks.normal, looks.over, looks.pressed})
            EXPECT_EQ(look.size(), QSize(c.logical * s, 30 * s));
    }
}

// Without a caption a look is the plate alone: at the default width its
// middle is the plate's own 85 columns, and a wider button keeps both caps
// as they are and only stretches the middle.
TEST(TextButtonLooks, CapsStayAndTheMiddleStretches) {
    const int s = expectedScale();
    const QImage plate = assetImage(TextButton::BLANK_BUTTON);
    ASSERT_EQ(plate.size(), QSize(133, 30));

    Made standard("");
    const QImage normal = looksOf(standard.button).normal;
    // The whole plate drawn in one piece at the same scale: the three slices
    // must give the same picture, but where smoothing meets a slice's edge.
    QImage whole(133 * s, 30 * s, QImage::Format_ARGB32);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        painter.scale(s, s);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(0, 0, QPixmap::fromImage(plate));
    }
    const auto nearSeam = [&](int x) {
        return std::abs(x - TextButton::CAP_WIDTH * s) < s ||
               std::abs(x - (133 - TextButton::CAP_WIDTH) * s) < s;
    };
    int worst = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            if (!nearSeam(x))
                worst =
                    std::max(worst, difference(normal.pixelColor(x, y), whole.pixelColor(x, y)));
    EXPECT_LE(worst, 4) << "the look is the plate, unstretched, at scale " << s;
    if (s == 1) {
        EXPECT_EQ(normal, plate) << "drawn 1:1 the plate is copied exactly";
    }

    Made wide("", 200);
    const QImage wideNormal = looksOf(wide.button).normal;
    const int cap = TextButton::CAP_WIDTH * s;
    EXPECT_EQ(wideNormal.copy(0, 0, cap, 30 * s), normal.copy(0, 0, cap, 30 * s));
    EXPECT_EQ(wideNormal.copy(200 * s - cap, 0, cap, 30 * s),
              normal.copy(133 * s - cap, 0, cap, 30 * s));
    // The stretched middle carries the plate's middle colour across.
    const QColor middle = downscale(wideNormal, s).pixelColor(100, 15);
    EXPECT_LE(difference(middle, plate.pixelColor(66, 15)), 8);
}

TEST(TextButtonLooks, TintsKeepTheTransparentSurround) {
    const int s = expectedScale();
    Made made("RELEASE NOTES");
    const Looks looks = looksOf(made.button);
    ASSERT_EQ(looks.normal.pixelColor(0, 0).alpha(), 0) << "the plate's corner";
    for (int y = 0; y < looks.normal.height(); ++y) {
        for (int x = 0; x < looks.normal.width(); ++x) {
            const int alpha = looks.normal.pixelColor(x, y).alpha();
            ASSERT_EQ(looks.over.pixelColor(x, y).alpha(), alpha) << x << "," << y;
            ASSERT_EQ(looks.pressed.pixelColor(x, y).alpha(), alpha) << x << "," << y;
        }
    }
    EXPECT_EQ(looks.normal.pixelColor(66 * s, 15 * s).alpha(), 255) << "the plate is opaque inside";
}

// On the plate alone, hover lightens and pressed darkens by the tint's alpha.
TEST(TextButtonLooks, HoverLightensAndPressedDarkens) {
    Made made("");
    const Looks looks = looksOf(made.button);
    struct Case {
        const char* name;
        const QImage& look;
        QColor tint;
    };
    for (const Case c : {Case{"hover", looks.over, TextButton::ROLLOVER_TINT},
                         Case{"pressed", looks.pressed, TextButton::DOWN_TINT}}) {
        SCOPED_TRACE(c.name);
        const double a = c.tint.alphaF();
        int checked = 0;
        for (int y = 0; y < looks.normal.height(); ++y) {
            for (int x = 0; x < looks.normal.width(); ++x) {
                const QColor p = looks.normal.pixelColor(x, y);
                if (p.alpha() != 255)
                    continue;
                ++checked;
                const QColor q = c.look.pixelColor(x, y);
                ASSERT_NEAR(q.red(), a * c.tint.red() + (1 - a) * p.red(), 1.5) << x << "," << y;
                ASSERT_NEAR(q.green(), a * c.tint.green() + (1 - a) * p.green(), 1.5);
                ASSERT_NEAR(q.blue(), a * c.tint.blue() + (1 - a) * p.blue(), 1.5);
            }
        }
        EXPECT_GT(checked, 2000);
    }
}

// Where the caption changed the plate, and that it sits in the middle.
TEST(TextButtonLooks, CaptionsAreCentredInEveryLook) {
    const int s = expectedScale();
    const std::pair<const char*, int> cases[] = {
        {"WIKI", 133}, {"MANAGE ACCOUNT", 133}, {"WIKI", 200}, {"REPAIR GAME FILES...", 200}};
    for (const auto& [text, width] : cases) {
        {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(width));
            Made blank("", width);
            Made captioned(text, width);
            const Looks plain = looksOf(blank.button);
            const Looks looks = looksOf(captioned.button);
            for (const auto& [without, with] :
                 {std::pair{plain.normal, looks.normal}, std::pair{plain.over, looks.over},
                  std::pair{plain.pressed, looks.pressed}}) {
                QRect changed;
                for (int y = 0; y < with.height(); ++y)
                    for (int x = 0; x < with.width(); ++x)
                        if (difference(with.pixelColor(x, y), without.pixelColor(x, y)) > 40)
                            changed |= QRect(x, y, 1, 1);
                ASSERT_FALSE(changed.isEmpty());
                const QPointF centre = QRectF(changed).center() / s;
                EXPECT_NEAR(centre.x(), width / 2.0, 1.5);
                EXPECT_NEAR(centre.y(), 15.0, 2.5);
                EXPECT_GE(changed.height(), 7 * s) << "a caption of legible height";
            }
        }
    }
}

}  // namespace
