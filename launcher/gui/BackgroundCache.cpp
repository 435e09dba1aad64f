/*
 * Keeps the live background picture's bytes in one file of the data folder and reads them back.
 * store writes to a sibling ".part" file and swaps it in, skipping bytes the cache already holds.
 * cached reads the file with a size cap and decodes it to a pixmap only when its content is PNG or
 * JPEG.
 */
#include "launcher/gui/BackgroundCache.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/ReplaceFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <optional>
#include <string>

namespace launcher::gui {

namespace {

// The cache file's bytes; nothing when it cannot be read or is larger than
// any picture we write.
std::optional<QByteArray> readCache(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asking for one byte past the limit shows whether the file is too big: a file larger than
    // MAX_BACKGROUND_BYTES yields MAX_BACKGROUND_BYTES + 1 bytes, which the next check rejects.
    const QByteArray data = file.read(static_cast<qint64>(MAX_BACKGROUND_BYTES) + 1);
    if (file.error() != QFileDevice::NoError ||
        static_cast<std::size_t>(data.size()) > MAX_BACKGROUND_BYTES)
        return std::nullopt;
    return data;
}

// Writes `data` as the whole of `path`; the error's text on failure.
std::optional<std::string> writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.flush())
        return file.errorString().toStdString();
    file.close();
    return std::nullopt;
}

}  // namespace

QImage decodeBackground(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    // Any other format, including one the probe cannot name, gives a null image.
    if (format != "png" && format != "jpeg")
        return {};
    // Rewinds so the reader starts at the first byte, whatever position the probe left.
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    return reader.read();
}

BackgroundCache::BackgroundCache(const QString& dataDir)
    : m_path(QDir(dataDir).filePath(QLatin1String(BACKGROUND_CACHE))) {}

QPixmap BackgroundCache::cached() const {
    const auto data = readCache(m_path);
    if (!data)
        return {};
    const QImage image = decodeBackground(*data);
    // A null image becomes a null pixmap, which callers treat as no cached picture.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void BackgroundCache::store(const QByteArray& data) const {
    // An unreadable or oversized cache file compares unequal to any data, so it is always
    // rewritten.
    if (readCache(m_path) == data)
        return;
    // Writing beside the cache and then replacing it means a failed or partial write leaves the
    // old cache as it was.
    const QString part = m_path + QStringLiteral(".part");
    auto error = writeFile(part, data);
    if (!error)
        error = platform::replaceFile(part.toStdString(), m_path.toStdString());
    if (error)
        logLine(":LauncherGUI: Could not cache the background: " + escapeControls(*error));
}

void BackgroundCache::remove() const {
    // The result is ignored, so a missing file is not an error.
    QFile::remove(m_path);
}

}  // namespace launcher::gui
