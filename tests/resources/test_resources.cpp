/*
 * Checks the built-in resource tree against the asset table. Each asset must open at the path
 * get_path gives it, sit under the folder of its kind, and carry the format, size and bytes the
 * table and the source folder expect. Small readers decode big- and little-endian integers from
 * raw bytes, and the PNG, WAV, ICO and TrueType helpers build on them to check headers directly.
 * The tests then check that Qt's image and font loaders agree. The fixture registers the resources
 * before each test, and the registration test leaves the tree registered when it ends.
 */
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "tests/resources/AssetTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using namespace launcher;
using launcher::test::AssetKind;
using launcher::test::kAssets;

namespace {

// No asset comes near this; a larger file is a fault of its own.
constexpr qint64 kMaxAssetBytes = 8 * 1024 * 1024;

// Every asset path is built through get_path, and the tests check which ":/..." prefix the result
// lands under.
QString resourcePath(const char* name) {
    return get_path(QStringLiteral("assets/") + QString::fromLatin1(name));
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the limit makes an oversized file show as more than kMaxAssetBytes
    // bytes, so it is rejected rather than silently cut off at the limit.
    QByteArray bytes = file.read(kMaxAssetBytes + 1);
    if (bytes.size() > kMaxAssetBytes)
        return std::nullopt;
    return bytes;
}

// Has no bounds check, so callers must keep at + 4 within the array. For example, the bytes 00 00
// 01 00 give 256.
quint32 be32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Same precondition as be32. For example, the bytes 00 01 00 00 give 256.
quint32 le32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 le16(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    // The shift is done in int and then cut to 16 bits, so the bytes 2C 01 give 300.
    return quint16(p[0] | (p[1] << 8));
}

// The header of a PNG file: size, bits per channel and colour type.
struct PngHeader {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colorType = 0;  // 6 is RGBA
};

std::optional<PngHeader> pngHeader(const QByteArray& b) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // Thirty-three bytes covers the 8-byte signature, the 4-byte chunk length, the 4-byte type and
    // the 13-byte IHDR body with its 4-byte CRC. Width is at 16, height at 20, bit depth at 24 and
    // colour type at 25.
    if (b.size() < 33 || !b.startsWith(signature) || b.mid(12, 4) != "IHDR")
        return std::nullopt;
    // Casting to unsigned char keeps a byte above 127 from turning negative when widened to int.
    return PngHeader{be32(b, 16), be32(b, 20), static_cast<unsigned char>(b[24]),
                     static_cast<unsigned char>(b[25])};
}

// The format chunk and data size of a RIFF/WAVE file.
struct WavInfo {
    int audioFormat = 0;
    int channels = 0;
    quint32 sampleRate = 0;
    quint32 byteRate = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;
    quint32 dataBytes = 0;
    qsizetype dataOffset = 0;
};

std::optional<WavInfo> parseWav(const QByteArray& b) {
    if (b.size() < 12 || b.mid(0, 4) != "RIFF" || b.mid(8, 4) != "WAVE")
        return std::nullopt;
    // The RIFF size counts everything after its own 8 header bytes, so a 1000-byte file must say
    // 992. Trailing bytes or a cut-off file fail here.
    if (le32(b, 4) != quint32(b.size() - 8))
        return std::nullopt;
    WavInfo info;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const quint32 size = le32(b, at + 4);
        const qsizetype body = at + 8;
        // This rejects a chunk that claims more bytes than remain. That keeps the fmt field reads
        // below, which reach body + 16 at most, inside the array.
        if (size > quint32(b.size() - body))
            return std::nullopt;
        // A fmt chunk shorter than 16 bytes is skipped, so haveFormat stays false.
        if (id == "fmt " && size >= 16) {
            info.audioFormat = le16(b, body);
            info.channels = le16(b, body + 2);
            info.sampleRate = le32(b, body + 4);
            info.byteRate = le32(b, body + 8);
            info.blockAlign = le16(b, body + 12);
            info.bitsPerSample = le16(b, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            // A data chunk found before any usable fmt chunk makes the whole file fail.
            if (!haveFormat)
                return std::nullopt;
            info.dataBytes = size;
            info.dataOffset = body;
            // The function returns at the first data chunk, so chunks after it are never examined.
            return info;
        }
        // Chunks are padded to an even length. A 17-byte chunk starting at 12 moves the cursor to
        // 12 + 8 + 17 + 1 = 38.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// Checks that a file holds one 256 x 256, 32-bit icon image stored as PNG.
void expectIcoWithOnePngImage(const QByteArray& b, int width, int height) {
    ASSERT_GE(b.size(), 22);
    EXPECT_EQ(le16(b, 0), 0);  // reserved
    EXPECT_EQ(le16(b, 2), 1);  // icon, not cursor
    // This is fatal because the offsets below assume exactly one directory entry.
    ASSERT_EQ(le16(b, 4), 1);  // one image
    // Width and height bytes of 0 stand for 256.
    EXPECT_EQ(static_cast<unsigned char>(b[6]) == 0 ? 256 : static_cast<unsigned char>(b[6]),
              width);
    EXPECT_EQ(static_cast<unsigned char>(b[7]) == 0 ? 256 : static_cast<unsigned char>(b[7]),
              height);
    EXPECT_EQ(le16(b, 10), 1);   // planes
    EXPECT_EQ(le16(b, 12), 32);  // bits per pixel
    const quint32 size = le32(b, 14);
    const quint32 offset = le32(b, 18);
    // The 6-byte header plus one 16-byte directory entry puts the image data at 22.
    ASSERT_EQ(offset, 22u);
    // Widening to quint64 stops offset + size from wrapping. The image must end exactly at the end
    // of the file.
    ASSERT_EQ(quint64(offset) + size, quint64(b.size()));
    const QByteArray png = b.mid(offset, size);
    const auto header = pngHeader(png);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, quint32(width));
    EXPECT_EQ(header->height, quint32(height));
    EXPECT_EQ(header->bitDepth, 8);
    EXPECT_EQ(header->colorType, 6);
    // Besides the raw header check, Qt must decode the embedded PNG to the same size.
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(width, height));
}

void expectTrueTypeWithOutlines(const QByteArray& b) {
    ASSERT_GE(b.size(), 12);
    // A TrueType font with glyf outlines begins with the sfnt version 0x00010000.
    EXPECT_EQ(be32(b, 0), 0x00010000u) << "not a TrueType font";
    const int tables = (static_cast<unsigned char>(b[4]) << 8) | static_cast<unsigned char>(b[5]);
    // The table directory of 16-byte records after the 12-byte header must fit before any tag is
    // read. With 10 tables, that means at least 172 bytes.
    ASSERT_GE(b.size(), 12 + tables * 16);
    bool glyf = false;
    for (int i = 0; i < tables; ++i)
        glyf = glyf || b.mid(12 + i * 16, 4) == "glyf";
    EXPECT_TRUE(glyf) << "no glyf outlines";
}

class Resources : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running at all.
    void SetUp() override { ASSERT_TRUE(registerResources()); }
};

TEST_F(Resources, EveryAssetOpensAtItsPathWithItsKindAndSize) {
    for (const auto& asset : kAssets) {
        SCOPED_TRACE(asset.name);
        const QString path = resourcePath(asset.name);
        const auto bytes = readFile(path);
        // An ASSERT inside the loop ends the whole test at the first asset that cannot be read.
        ASSERT_TRUE(bytes) << path.toStdString();
        switch (asset.kind) {
            case AssetKind::Png: {
                EXPECT_TRUE(path.startsWith(":/JPEG/assets/"));
                const auto header = pngHeader(*bytes);
                ASSERT_TRUE(header);
                EXPECT_EQ(header->width, quint32(asset.width));
                EXPECT_EQ(header->height, quint32(asset.height));
                EXPECT_EQ(header->bitDepth, 8);
                EXPECT_EQ(header->colorType, 6) << "not RGBA";
                // The file is decoded through QImage and then QPixmap, on top of the raw header
                // check. QPixmap needs the GUI application that the test main creates.
                const QImage image(path);
                ASSERT_FALSE(image.isNull());
                EXPECT_EQ(image.size(), QSize(asset.width, asset.height));
                EXPECT_TRUE(image.hasAlphaChannel());
                EXPECT_EQ(QPixmap(path).size(), QSize(asset.width, asset.height));
                break;
            }
            case AssetKind::Ico:
                EXPECT_TRUE(path.startsWith(":/ICON/assets/"));
                expectIcoWithOnePngImage(*bytes, asset.width, asset.height);
                break;
            case AssetKind::Wav:
                EXPECT_TRUE(path.startsWith(":/WAV/assets/"));
                EXPECT_TRUE(parseWav(*bytes));
                break;
            case AssetKind::Ttf:
                EXPECT_TRUE(path.startsWith(":/FONT/assets/"));
                expectTrueTypeWithOutlines(*bytes);
                break;
        }
    }
}

TEST_F(Resources, TreeHoldsExactlyTheAssetsUncompressed) {
    const std::map<AssetKind, QString> folders{{AssetKind::Png, ":/JPEG/assets"},
                                               {AssetKind::Ico, ":/ICON/assets"},
                                               {AssetKind::Wav, ":/WAV/assets"},
                                               {AssetKind::Ttf, ":/FONT/assets"}};
    for (const auto& [kind, folder] : folders) {
        SCOPED_TRACE(folder.toStdString());
        QStringList expected;
        for (const auto& asset : kAssets)
            if (asset.kind == kind)
                expected << QString::fromLatin1(asset.name);
        expected.sort();
        QStringList actual =
            QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        actual.sort();
        EXPECT_EQ(actual, expected);
        for (const QString& name : actual) {
            const QResource entry(folder + "/" + name);
            EXPECT_TRUE(entry.isValid()) << name.toStdString();
            // Every entry in each kind folder must be stored without compression.
            EXPECT_EQ(entry.compressionAlgorithm(), QResource::NoCompression) << name.toStdString();
        }
    }
}

TEST_F(Resources, TreeHoldsTheCommittedFilesAndAllOfThem) {
    // Each built resource is compared byte for byte with the file of the same name in the source
    // folder's assets directory.
    const QDir source(QStringLiteral(VELMORA_SOURCE_DIR "/assets"));
    for (const auto& asset : kAssets) {
        SCOPED_TRACE(asset.name);
        const auto built = readFile(resourcePath(asset.name));
        const auto committed = readFile(source.filePath(QString::fromLatin1(asset.name)));
        ASSERT_TRUE(built);
        ASSERT_TRUE(committed);
        EXPECT_TRUE(*built == *committed);
    }
    // Every asset file in the folder is in the tree (texts are documentation).
    QStringList files = source.entryList(QDir::Files);
    // Only names ending in .txt or starting with README are left out. Any other file in the folder
    // must be in the table, and every table entry must be in the folder.
    files.removeIf([](const QString& f) { return f.endsWith(".txt") || f.startsWith("README"); });
    QStringList expected;
    for (const auto& asset : kAssets)
        expected << QString::fromLatin1(asset.name);
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
}

TEST_F(Resources, ClickIsShortStereo48kHz16BitPcm) {
    const auto bytes = readFile(get_path("assets/click.wav"));
    ASSERT_TRUE(bytes);
    const auto wav = parseWav(*bytes);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->audioFormat, 1);  // PCM
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sampleRate, 48000u);
    EXPECT_EQ(wav->bitsPerSample, 16);
    // Two channels of 2-byte samples give a block of 4 bytes. The byte rate is then 48000 × 4 =
    // 192000.
    EXPECT_EQ(wav->blockAlign, 4);
    EXPECT_EQ(wav->byteRate, 48000u * 4);
    ASSERT_EQ(wav->dataBytes % 4, 0u);
    // The sound is 3918 frames long, about 81.6 ms at 48 kHz.
    EXPECT_EQ(wav->dataBytes / 4, 3918u);
    // It is a sound, not silence, and it fades out rather than stopping on a step.
    int peak = 0;
    // This walks dataBytes / 2 samples of both channels interleaved, each read as signed 16-bit.
    for (quint32 i = 0; i < wav->dataBytes / 2; ++i)
        peak = std::max(peak, std::abs(int(qint16(le16(*bytes, wav->dataOffset + i * 2)))));
    EXPECT_GT(peak, 8000);
    // The last frame is the final 4 bytes of data, left sample then right.
    const qsizetype last = wav->dataOffset + wav->dataBytes - 4;
    EXPECT_LT(std::abs(int(qint16(le16(*bytes, last)))), 64);
    EXPECT_LT(std::abs(int(qint16(le16(*bytes, last + 2)))), 64);
}

TEST_F(Resources, DisplayFontRegistersRegularAndBoldFacesOfOneFamily) {
    const QString family = QString::fromLatin1(DISPLAY_FONT);
    // Each file in DISPLAY_FONT_FILES must load as an application font naming exactly the one
    // family DISPLAY_FONT.
    for (const char* file : DISPLAY_FONT_FILES) {
        SCOPED_TRACE(file);
        const int id = QFontDatabase::addApplicationFont(get_path(QString::fromLatin1(file)));
        // addApplicationFont returns -1 when the file cannot be loaded.
        ASSERT_NE(id, -1);
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{family});
    }
    const QStringList styles = QFontDatabase::styles(family);
    EXPECT_TRUE(styles.contains("Regular")) << styles.join(", ").toStdString();
    EXPECT_TRUE(styles.contains("Bold")) << styles.join(", ").toStdString();
    EXPECT_EQ(QFontDatabase::weight(family, "Regular"), QFont::Normal);
    EXPECT_EQ(QFontDatabase::weight(family, "Bold"), QFont::Bold);

    // A font of the family finds the face of its weight.
    QFont regular(family);
    regular.setPixelSize(17);
    QFont bold = regular;
    bold.setBold(true);
    // QFontInfo reports the face actually matched, not the one requested.
    const QFontInfo regularInfo(regular);
    const QFontInfo boldInfo(bold);
    EXPECT_EQ(regularInfo.family(), family);
    EXPECT_EQ(regularInfo.styleName(), "Regular");
    EXPECT_EQ(boldInfo.family(), family);
    EXPECT_EQ(boldInfo.styleName(), "Bold");
    EXPECT_TRUE(boldInfo.bold());
}

// The frame pictures are opaque where they frame and fully transparent where
// the window, the desktop or the background picture must show through.
TEST_F(Resources, FramesAreOpaqueWhereTheyFrameAndClearElsewhere) {
    struct Probe {
        const char* name;
        int x;
        int y;
        int alpha;
    };
    const Probe probes[] = {
        // Main window frame: outer corners and middle clear; frame, news
        // panel, plaques and button bar opaque.
        {"BACKGROUND_ART.png", 0, 0, 0},
        {"BACKGROUND_ART.png", 1000, 669, 0},
        {"BACKGROUND_ART.png", 700, 400, 0},
        {"BACKGROUND_ART.png", 600, 150, 0},
        {"BACKGROUND_ART.png", 930, 450, 0},
        {"BACKGROUND_ART.png", 8, 335, 255},
        {"BACKGROUND_ART.png", 233, 355, 255},
        {"BACKGROUND_ART.png", 100, 70, 255},
        {"BACKGROUND_ART.png", 500, 620, 255},
        {"BACKGROUND_ART.png", 500, 10, 255},
        // Popups: clear corners, opaque body.
        {"BACKGROUND_NEWS_POPUP.png", 0, 0, 0},
        {"BACKGROUND_NEWS_POPUP.png", 499, 579, 0},
        {"BACKGROUND_NEWS_POPUP.png", 250, 290, 255},
        {"BACKGROUND_NEWS_POPUP.png", 15, 290, 255},
        {"UPDATE_FRAME.png", 0, 0, 0},
        {"UPDATE_FRAME.png", 519, 249, 0},
        {"UPDATE_FRAME.png", 260, 140, 255},
        {"LOGIN_FRAME.png", 0, 0, 0},
        {"LOGIN_FRAME.png", 180, 50, 255},
        // The blank plate is opaque inside.
        {"BLANK_BUTTON.png", 66, 15, 255},
        {"BLANK_BUTTON.png", 4, 15, 255},
        {"BLANK_BUTTON.png", 0, 0, 0},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(p.x) + "," +
                     std::to_string(p.y));
        // Converting to ARGB32 makes qAlpha read the alpha the same way whatever format the file
        // decodes to.
        const QImage image = QImage(resourcePath(p.name)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // Probes need exactly 0 or 255, so a partly transparent pixel at a probe point fails.
        EXPECT_EQ(qAlpha(image.pixel(p.x, p.y)), p.alpha);
    }
}

// A text button stretches the 85 columns between the 24-pixel end caps, so
// those columns must all be alike.
TEST_F(Resources, BlankButtonMiddleColumnsAreAlike) {
    const QImage plate =
        QImage(get_path("assets/BLANK_BUTTON.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(plate.size(), QSize(133, 30));
    // Columns 25 through 108 are compared with column 24, which covers the 85 stretched columns 24
    // to 108. The limit 133 - 24 = 109 is excluded.
    for (int x = 25; x < 133 - 24; ++x)
        for (int y = 0; y < plate.height(); ++y)
            ASSERT_EQ(plate.pixel(x, y), plate.pixel(24, y)) << "column " << x << " row " << y;
    // The caps are not: they carry the curved corners.
    EXPECT_NE(plate.pixel(0, 0), plate.pixel(24, 0));
}

// This is a plain TEST, not TEST_F, so nothing is registered beforehand by SetUp.
TEST(ResourcesRegistration, RegistersOnceAndCanBeUndone) {
    const QString path = get_path("assets/PLAY_NORMAL.png");
    EXPECT_TRUE(registerResources());
    // Registering again while already registered still reports true.
    EXPECT_TRUE(registerResources());
    EXPECT_TRUE(QFile::exists(path));
    // One unregistration removes the tree: it was registered only once.
    EXPECT_TRUE(unregisterResources());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QImage(path).isNull());
    // With nothing left registered, a second unregistration reports false.
    EXPECT_FALSE(unregisterResources());
    // The test ends with the tree registered again and checks that images load from it.
    EXPECT_TRUE(registerResources());
    EXPECT_EQ(QImage(path).size(), QSize(100, 38));
}

}  // namespace
