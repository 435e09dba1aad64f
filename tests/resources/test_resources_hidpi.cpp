#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <string>

using namespace launcher;

namespace {

// This program runs on a screen of device pixel ratio 2 (its main sets
// QT_SCALE_FACTOR=2),
// where Qt's icon loading tries the "@2x" name before the base picture: the
// check box's check mark and the password field's unlock icon come from the
// double-size files.
TEST(ResourcesOnDoubleDensityScreen, IconsPickTheDoubleSizeFiles) {
    ASSERT_TRUE(registerResources());
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    struct Case {
        const char* base;
        int logical;
        qreal ratio;
        const char* expected;
    };
    const Case cases[] = {
        {"assets/CHECKMARK.png", 11, 2.0, "assets/CHECKMARK@2x.png"},
        {"assets/TOUCH_ID.png", 20, 2.0, "assets/TOUCH_ID@2x.png"},
        // Asked for a plain screen, the same icon still gives the base picture.
        {"assets/CHECKMARK.png", 11, 1.0, "assets/CHECKMARK.png"},
        {"assets/TOUCH_ID.png", 20, 1.0, "assets/TOUCH_ID.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " at " + std::to_string(c.ratio));
        const QIcon icon(get_path(c.base));
        const QPixmap pixmap = icon.pixmap(QSize(c.logical, c.logical), c.ratio);
        const int device = qRound(c.logical * c.ratio);
        ASSERT_EQ(pixmap.size(), QSize(device, device));
        EXPECT_EQ(pixmap.devicePixelRatio(), c.ratio);
        // The very pixels of that file, not the base picture scaled.
        const QImage expected =
            QImage(get_path(c.expected)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(expected.isNull());
        EXPECT_TRUE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                    expected);
    }
    // Without a size ratio of its own, an icon follows the screen.
    const QPixmap onScreen = QIcon(get_path("assets/TOUCH_ID.png")).pixmap(QSize(20, 20));
    EXPECT_EQ(onScreen.size(), QSize(40, 40));
}

}  // namespace
