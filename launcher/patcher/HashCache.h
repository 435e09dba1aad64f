#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/patcher/PatchFiles.h"
#include "launcher/patcher/PatcherConstants.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace launcher::patcher {

// The SHA-256 digest of a file's bytes as 64 lower-case hex digits; empty
// (with a log line) when the file cannot be opened or read.
std::string sha256_file(const std::string& path);

// Whether a local digest matches a manifest hash: the expected hash, trimmed
// and lower-cased, has at least 7 digits and the digest begins with it.
bool hash_matches(std::string_view file_hash, std::optional<std::string_view> expected);

// The cache key of a path relative to the game folder: the path normalised
// by the platform's lexical rules (no file-system access).
std::string hashCacheKey(std::string_view path, Platform platform = CURRENT_PLATFORM);

// The bytes of hashcache.json for these entries: one line, ", " and ": " as
// separators, no line end, plain ASCII (\u escapes).
std::string hashCacheJson(const nlohmann::ordered_json& entries);

// The digests of the game files, remembered in hashcache.json as
// key -> [size, modification time in ns, digest] and reused while a file's
// size and modification time stay the same. One per patch run. The file is
// read member by member straight into a flat map, so that a game of many
// thousand files costs no more per file than a small one; entries keep the
// file's order when it is written again, and an entry of another shape is
// kept as it was written (and never counts as valid).
class HashCache {
public:
    explicit HashCache(std::string path = HASH_CACHE_FILE, Platform platform = CURRENT_PLATFORM);
    HashCache(const HashCache&) = delete;
    HashCache& operator=(const HashCache&) = delete;

    // The file's digest, from the cache while its entry is valid; empty when
    // the file is missing or unreadable.
    std::string hash(const std::string& path);
    // The same for a file whose status the caller has just queried, so that
    // a current file costs one status query.
    std::string hash(const std::string& path, const FileStatus& status);
    // Drops a file's entry, so that its next hash reads its bytes again.
    void forget(const std::string& path);
    // Records the digest of bytes that were just written to `path` and
    // verified, with the file's present size and modification time.
    void remember(const std::string& path, const std::string& digest);
    // Empties the cache (a repair run); the next save writes the file.
    void clear();
    // Removes the entries whose key `matches`; answers how many went, and
    // marks the cache for saving when any did.
    std::size_t eraseKeys(const std::function<bool(const std::string& key)>& matches);

    std::size_t size() const;
    bool contains(const std::string& key) const;
    // The digest of a key's entry when it has the shape this cache writes.
    std::optional<std::string> digestOf(const std::string& key) const;

    // Writes the cache file through "<path>.part" when it changed; a failure
    // is logged and leaves `dirty` set.
    void save();

    std::string path;
    bool dirty = false;

private:
    struct Entry {
        std::uint64_t place = 0;  // order in the file: lower first
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::array<std::uint8_t, 32> digest{};
        // An entry of another shape, as its JSON text; it never counts.
        std::unique_ptr<std::string> other;
    };
    void put(const std::string& key, const FileStatus& status, const std::string& digest);

    Platform m_platform;
    std::unordered_map<std::string, Entry> m_entries;
    std::uint64_t m_nextPlace = 0;
};

}  // namespace launcher::patcher
