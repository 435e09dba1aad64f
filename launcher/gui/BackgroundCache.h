#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <cstddef>

namespace launcher::gui {

// The file name of the cached live background picture in the data folder.
inline constexpr const char* BACKGROUND_CACHE = "launcher_background.img";
// The most bytes of a background picture that are fetched or read back.
inline constexpr std::size_t MAX_BACKGROUND_BYTES = 32 * 1024 * 1024;

// A background picture from its bytes, the format told by the content and
// only PNG or JPEG decoded; a null image for anything else.
QImage decodeBackground(const QByteArray& data);

// The copy of the last live background picture, kept so that the window
// opens with it at once: the bytes exactly as the service delivered them,
// replaced in one step through "<file>.part" and rewritten only when they
// change.
class BackgroundCache final {
public:
    explicit BackgroundCache(const QString& dataDir);

    // The cache file's path.
    const QString& path() const { return m_path; }

    // The cached picture; null when there is none or it does not decode
    // (the file is left as it is).
    QPixmap cached() const;
    // Makes `data` the cached picture unless the cache holds exactly these
    // bytes already. A failure is logged and keeps the old cache.
    void store(const QByteArray& data) const;
    // Deletes the cache file; a failure (usually: there is none) is ignored.
    void remove() const;

private:
    QString m_path;
};

}  // namespace launcher::gui
