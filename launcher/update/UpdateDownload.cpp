/*
 * Names, checks and fetches a launcher installer described by a manifest entry. update_file_path
 * turns the entry's URL into a file name under UPDATES_DIR in data_dir. installer_matches, and
 * existing_download through it, compare a file there against the entry's size and then its
 * SHA-256. download_update streams the body into a ".part" file, counting and hashing each chunk,
 * and moves it onto the installer path only once both match. Digest hashes data in pieces, so no
 * file is held whole in memory.
 */
#include "launcher/update/UpdateDownload.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/ReplaceFile.h"
#include "launcher/text/Ascii.h"
#include "launcher/text/FsPath.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/ManifestFetch.h"
#include "launcher/update/UpdateLocations.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace launcher::updater {
namespace {

using Json = UpdateManifest::Json;

// SHA-256 of data that passes through in pieces.
class Digest {
public:
    // A failed EVP_MD_CTX_new leaves m_context null; the members then do nothing and hex() returns
    // an empty string.
    Digest() : m_context(EVP_MD_CTX_new()) {
        if (m_context)
            EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
    }
    void update(std::string_view data) {
        if (m_context)
            EVP_DigestUpdate(m_context.get(), data.data(), data.size());
    }
    // Lower-case hexadecimal; empty when libcrypto failed, which then
    // matches no manifest digest.
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!m_context || EVP_DigestFinal_ex(m_context.get(), digest, &size) != 1)
            return {};
        return text::hexLower({digest, size});
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_context;
};

// An entry that is not an object, lacks the member or holds a non-string there gives "", which
// both installer_matches and download_update refuse as a sha256.
std::string textOf(const Json& entry, const char* name) {
    const auto it = entry.is_object() ? entry.find(name) : entry.end();
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The entry's "size"; 0 when it is not a positive integer.
std::int64_t sizeOf(const Json& entry) {
    // Example: an unsigned value above INT64_MAX is clamped to it, -5 becomes 0, and 12.0 is not
    // an integer, so it gives 0.
    const auto it = entry.is_object() ? entry.find("size") : entry.end();
    if (it == entry.end() || !it->is_number_integer())
        return 0;
    if (it->is_number_unsigned())
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX));
    return std::max<std::int64_t>(it->get<std::int64_t>(), 0);
}

// With no separator, colon, "." or "..", the name can only be a single entry directly inside the
// updates folder.
bool isSafeName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

UpdateError fileError(const std::string& what, const QFile& file) {
    return {UpdateError::Kind::File, what + ": " + file.errorString().toStdString()};
}

}  // namespace

// Example: ".../dl/Launcher_1.4.2.exe?sig=x" loses its query, then everything up to the last "/",
// leaving "Launcher_1.4.2.exe". A URL ending in "/" leaves "", which becomes "update".
std::string update_file_path(const Json& entry, const UpdaterEnvironment& env) {
    std::string url = textOf(entry, "url");
    url = url.substr(0, url.find('?'));
    const auto slash = url.find_last_of(env.isWindows() ? "/\\" : "/");
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    if (!isSafeName(name))
        name = "update";
    return utf8Path(fsPath(data_dir(env)) / UPDATES_DIR / fsPath(name));
}

bool installer_matches(const std::string& path, std::int64_t size, const std::string& sha256) {
    std::error_code error;
    // The size is checked first, so a truncated or different file is refused without being hashed.
    const auto actual = fs::file_size(fsPath(path), error);
    if (error || static_cast<std::int64_t>(actual) != size)
        return false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Digest digest;
    std::string block(HASH_BLOCK_BYTES, '\0');
    for (;;) {
        const qint64 read = file.read(block.data(), static_cast<qint64>(block.size()));
        // A read error fails the check; a read of 0 bytes means end of file.
        if (read < 0)
            return false;
        if (read == 0)
            break;
        digest.update(std::string_view(block.data(), static_cast<std::size_t>(read)));
    }
    // The empty check stops an expected "" from matching the "" that hex() returns when libcrypto
    // failed.
    return !sha256.empty() && digest.hex() == sha256;
}

std::optional<std::string> existing_download(const Json& entry, const UpdaterEnvironment& env) {
    const std::string path = update_file_path(entry, env);
    if (!installer_matches(path, sizeOf(entry), textOf(entry, "sha256")))
        return std::nullopt;
    return path;
}

// The entry is validated before the disk is touched, and the body reaches `path` only after its
// length and digest match.
UpdateResult<std::string> download_update(net::HttpSession& session, const Json& entry,
                                          const DownloadProgress& progress,
                                          const DownloadInterrupted& interrupted,
                                          const UpdaterEnvironment& env) {
    using Result = UpdateResult<std::string>;
    const std::string url = textOf(entry, "url");
    if (auto refused = check_url(url, env))
        return Result::failure(*refused);
    const std::int64_t size = sizeOf(entry);
    const std::string sha256 = textOf(entry, "sha256");
    // A size of 0 would divide by zero in the progress formula, so both values are required up
    // front.
    if (size <= 0 || sha256.empty())
        return Result::failure(manifestError("manifest entry has no size or sha256"));

    const std::string path = update_file_path(entry, env);
    std::error_code madeError;
    fs::create_directories(fsPath(path).parent_path(), madeError);
    if (madeError)
        return Result::failure({UpdateError::Kind::File, "Could not create the folder of " + path +
                                                             ": " + madeError.message()});

    const std::string partial = path + ".part";
    QFile file(QString::fromStdString(partial));
    Digest digest;
    std::int64_t received = 0;
    // The callbacks set this when they end the stream themselves. It is checked before the HTTP
    // result, so their reason is what the caller sees.
    std::optional<UpdateError> stopped;

    net::RequestOptions options;
    options.trust = env.trust(url);
    // Through this callback the session can ask env about trust for targets other than the first
    // URL.
    options.trustFor = [&env](std::string_view target) { return env.trust(target); };
    options.connectTimeout = REQUEST_TIMEOUT.connect;
    options.silenceTimeout = REQUEST_TIMEOUT.read;
    options.cancelled = interrupted;

    // A status of 400 or above opens no file, leaving any earlier .part as it was. Otherwise the
    // .part is truncated, and Unbuffered makes a short write show up on the write call itself.
    const auto onResponse = [&](const net::HttpResponse& head) {
        if (head.status >= 400)
            return false;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            stopped = fileError("Could not write " + partial, file);
            return false;
        }
        return true;
    };
    const auto onChunk = [&](std::string_view chunk) {
        if (interrupted && interrupted()) {
            stopped = UpdateError{UpdateError::Kind::Cancelled, "cancelled"};
            return false;
        }
        received += static_cast<std::int64_t>(chunk.size());
        // Example: with a size of 1000 and chunks of 600 and 600, received reaches 1200, and the
        // stream stops before the second chunk is hashed or written.
        if (received > size) {
            stopped = manifestError("download is larger than the manifest says");
            return false;
        }
        digest.update(chunk);
        if (file.write(chunk.data(), static_cast<qint64>(chunk.size())) !=
            static_cast<qint64>(chunk.size())) {
            stopped = fileError("Could not write " + partial, file);
            return false;
        }
        // Example: 300 of 1200 bytes reports 300*100/1200 = 25.
        if (progress)
            progress(static_cast<int>(received * 100 / size));
        return true;
    };
    const net::HttpResult result =
        session.stream(url, options, DOWNLOAD_CHUNK_BYTES, onResponse, onChunk);
    // Closing can fail too; that error is kept only when nothing earlier already explains the
    // failure.
    if (file.isOpen()) {
        file.close();
        if (!stopped && !result.error && file.error() != QFileDevice::NoError)
            stopped = fileError("Could not write " + partial, file);
    }

    if (stopped)
        return Result::failure(*stopped);
    if (result.error) {
        if (result.error->kind == net::HttpError::Kind::Cancelled)
            return Result::failure({UpdateError::Kind::Cancelled, "cancelled"});
        if (auto status = net::statusError(result.response))
            return Result::failure({UpdateError::Kind::Network, status->message});
        return Result::failure({UpdateError::Kind::Network, result.error->message});
    }
    // A body of the wrong length or digest is deleted rather than kept as a .part file.
    if (received != size || digest.hex() != sha256) {
        QFile::remove(QString::fromStdString(partial));
        return Result::failure(manifestError("download does not match the signed manifest"));
    }
    // Only now does the verified file take the installer's name, replacing any earlier file there.
    if (auto error = platform::replaceFile(partial, path))
        return Result::failure(
            {UpdateError::Kind::File, "Could not move " + partial + " to " + path + ": " + *error});
    logLine(":LauncherUpdater: Downloaded and verified " + escapeControls(path));
    return path;
}

}  // namespace launcher::updater
