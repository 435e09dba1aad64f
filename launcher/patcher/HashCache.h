#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/patcher/PatcherConstants.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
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
// size and modification time stay the same. One per patch run. The entries
// keep their order (the file's) and are found through an index, so that a
// game of many thousand files costs no more per file than a small one.
class HashCache {
public:
    explicit HashCache(std::string path = HASH_CACHE_FILE, Platform platform = CURRENT_PLATFORM);

    // The file's digest, from the cache while its entry is valid; empty when
    // the file is missing or unreadable.
    std::string hash(const std::string& path);
    // Drops a file's entry, so that its next hash reads its bytes again.
    void forget(const std::string& path);
    // Records the digest of bytes that were just written to `path` and
    // verified, with the file's present size and modification time.
    void remember(const std::string& path, const std::string& digest);
    // Empties the cache (a repair run); the next save writes the file.
    void clear();
    // Removes the entries whose key `matches`; answers how many went. Does
    // not touch `dirty`.
    std::size_t eraseKeys(const std::function<bool(const std::string& key)>& matches);
    // key -> [size, mtime, digest], in order.
    const nlohmann::ordered_json& entries() const { return m_entries; }
    // Writes the cache file through "<path>.part" when it changed; a failure
    // is logged and leaves `dirty` set.
    void save();

    std::string path;
    bool dirty = false;

private:
    // The entry of a key; null when there is none.
    const nlohmann::ordered_json* find(const std::string& key) const;
    void put(const std::string& key, nlohmann::ordered_json value);
    void reindex();

    Platform m_platform;
    nlohmann::ordered_json m_entries = nlohmann::ordered_json::object();
    std::unordered_map<std::string, std::size_t> m_index;  // key -> place in m_entries
};

}  // namespace launcher::patcher
