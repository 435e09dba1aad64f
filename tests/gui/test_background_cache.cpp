// The cache of the live background picture, with real PNG and JPEG files in
// a folder of its own: what a start shows, what is written and when.

#include "launcher/gui/BackgroundCache.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <filesystem>
#include <string>
#include <vector>

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using gui::BackgroundCache;
using gui::decodeBackground;

QImage picture(QColor colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(5, 5, 10, 10, Qt::white);
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QByteArray bytesOf(const fs::path& file) {
    return QByteArray::fromStdString(readFile(file));
}

quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG whose header claims `width` x `height` pixels.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray png = encoded(picture(Qt::red), "PNG");
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ...
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

// The largest cached picture the launcher reads: 32 MiB.
constexpr std::uintmax_t MAX_PICTURE_BYTES = 32 * 1024 * 1024;

TEST(BackgroundCache, OnlyPngAndJpegAreDecodedTheFormatToldByTheContent) {
    const QImage red = picture(QColor(200, 30, 30));
    const QByteArray png = encoded(red, "PNG");
    struct Case {
        const char* what;
        QByteArray data;
        bool decodes;
    };
    const std::vector<Case> cases{
        {"PNG", png, true},
        {"JPEG", encoded(red, "JPEG"), true},
        {"BMP", encoded(red, "BMP"), false},
        {"PPM", encoded(red, "PPM"), false},
        {"SVG", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>", false},
        {"HTML", "<html><body>502 Bad Gateway</body></html>", false},
        {"nothing", "", false},
        {"half a PNG", png.left(png.size() / 2), false},
        {"a PNG of 60000 x 60000 pixels", pngClaiming(60000, 60000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = decodeBackground(c.data);
        EXPECT_EQ(!image.isNull(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(image.size(), red.size());
        }
    }
    // Lossless: the very pixels.
    EXPECT_EQ(decodeBackground(png).convertToFormat(QImage::Format_RGB32), red);
}

TEST(BackgroundCache, TheLivePictureOverTwoStartsAChangeAndNoLivePicture) {
    TempDir data;
    const fs::path file = data / "launcher_background.img";
    const QImage first = picture(QColor(20, 90, 160));
    const QByteArray png = encoded(first, "PNG");
    LogRecorder log;

    // First start: no cache yet.
    BackgroundCache start1(QString::fromStdString(data.str()));
    EXPECT_EQ(start1.path().toStdString(), file.string());
    EXPECT_TRUE(start1.cached().isNull());
    start1.store(png);
    EXPECT_EQ(bytesOf(file), png);
    EXPECT_FALSE(fs::exists(data / "launcher_background.img.part"));

    // Second start: the cached picture at once; the same live bytes again
    // leave the file alone.
    const BackgroundCache start2(QString::fromStdString(data.str()));
    EXPECT_EQ(start2.cached().toImage().convertToFormat(QImage::Format_RGB32), first);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(file, old);
    start2.store(png);
    EXPECT_EQ(fs::last_write_time(file), old);

    // The service changes its picture.
    const QByteArray jpeg = encoded(picture(QColor(160, 90, 20)), "JPEG");
    start2.store(jpeg);
    EXPECT_EQ(bytesOf(file), jpeg);
    EXPECT_FALSE(fs::exists(data / "launcher_background.img.part"));

    // The service has no live picture: the next start has no cache.
    start2.remove();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(BackgroundCache(QString::fromStdString(data.str())).cached().isNull());
    start2.remove();
    EXPECT_EQ(log.text(), "");
}

TEST(BackgroundCache, ACacheThatIsNoPictureIsNotShownAndStaysUntilAPictureReplacesIt) {
    TempDir data;
    const fs::path file = data.write("launcher_background.img", "this is not a picture\n");
    const BackgroundCache cache(QString::fromStdString(data.str()));

    EXPECT_TRUE(cache.cached().isNull());
    EXPECT_EQ(readFile(file), "this is not a picture\n");

    const QByteArray png = encoded(picture(Qt::darkGreen), "PNG");
    cache.store(png);
    EXPECT_EQ(bytesOf(file), png);
}

TEST(BackgroundCache, ACacheLargerThanAnyPictureIsNotRead) {
    TempDir data;
    const fs::path file = data / "launcher_background.img";
    writeFile(file, encoded(picture(Qt::blue), "PNG").toStdString());
    fs::resize_file(file, MAX_PICTURE_BYTES + 1);
    const BackgroundCache cache(QString::fromStdString(data.str()));

    EXPECT_TRUE(cache.cached().isNull());
}

TEST(BackgroundCache, APictureOfTheLargestAllowedSizeIsShown) {
    TempDir data;
    const fs::path file = data / "launcher_background.img";
    // A PNG ends at its last chunk: what follows up to the limit is ignored.
    writeFile(file, encoded(picture(Qt::blue), "PNG").toStdString());
    fs::resize_file(file, MAX_PICTURE_BYTES);
    const BackgroundCache cache(QString::fromStdString(data.str()));

    const QPixmap shown = cache.cached();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(40, 30));
}

TEST(BackgroundCache, AFailedWriteKeepsTheOldCacheAndSaysWhy) {
    TempDir data;
    const QByteArray old = encoded(picture(Qt::yellow), "PNG");
    const QByteArray live = encoded(picture(Qt::magenta), "PNG");
    const fs::path file = data.write("launcher_background.img", old.toStdString());
    // The part file's name is taken by a folder.
    fs::create_directory(data / "launcher_background.img.part");
    const BackgroundCache cache(QString::fromStdString(data.str()));
    LogRecorder log;

    cache.store(live);

    EXPECT_EQ(bytesOf(file), old);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_TRUE(lines[0].starts_with(":LauncherGUI: Could not cache the background: ")) << lines[0];
    EXPECT_GT(lines[0].size(),
              std::string(":LauncherGUI: Could not cache the background: ").size());
}

TEST(BackgroundCache, AFailedReplaceLeavesThePartFileForTheNextWrite) {
    TempDir data;
    // The cache's own name is taken by a folder that is not empty.
    data.write("launcher_background.img/keep", "x");
    const BackgroundCache cache(QString::fromStdString(data.str()));
    const QByteArray live = encoded(picture(Qt::cyan), "PNG");
    LogRecorder log;

    cache.store(live);

    EXPECT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_EQ(bytesOf(data / "launcher_background.img.part"), live);

    // Once the way is clear, the next write takes the part file's place.
    fs::remove_all(data / "launcher_background.img");
    const QByteArray next = encoded(picture(Qt::gray), "PNG");
    cache.store(next);
    EXPECT_EQ(bytesOf(data / "launcher_background.img"), next);
    EXPECT_FALSE(fs::exists(data / "launcher_background.img.part"));
}

}  // namespace
}  // namespace launcher::test
