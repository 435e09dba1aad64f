/*
 * Keeps a map from a normalised file path to the file's size, modification time in nanoseconds and
 * SHA-256 digest, so a file whose size and time have not changed is not hashed again. Keys come
 * from hashCacheKey, which normalises paths lexically by the platform's rules. hash looks up the
 * key, compares size and time, and otherwise reads the file with sha256_file and stores the result
 * through put. Values read from disk that do not have the written shape are kept as JSON text in
 * `other` and written back unchanged, while `place` keeps the file's entry order. Every change
 * sets dirty, and save writes only then, through a synced .part file moved over the old one.
 */
#include "launcher/patcher/HashCache.h"

#include <algorithm>

#include "launcher/globals/Log.h"
#include "launcher/patcher/ManifestValues.h"
#include "launcher/patcher/OsFile.h"
#include "launcher/patcher/PatchFiles.h"
#include "launcher/patcher/SafePaths.h"
#include "launcher/patcher/Sha256.h"
#include "launcher/text/Ascii.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace launcher::patcher {

namespace {

// Hashing reads large blocks: game files run to hundreds of megabytes.
constexpr std::size_t HASH_BLOCK = 16 * CHUNK_SIZE;

// The six ASCII whitespace characters; no other bytes are trimmed.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Components between separators, with "." dropped and ".." cancelling the
// component before it; leading ".." stay unless the path is rooted.
std::string joinNormalised(std::string_view rest, char separator, bool rooted) {
    // Running while start <= size gives one more pass after the last separator, so the final part
    // is seen. For example, "a/./b/../c" with '/' and unrooted gives "a/c". An unrooted "../x"
    // keeps its "..", while rooted ".." at the top is dropped.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(separator, start), rest.size());
        const std::string_view part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." can cancel only a real component, so unrooted "../../x" keeps both.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += parts[i];
    }
    return joined;
}

// For example, "C:/a/../b" becomes "C:\b". The drive prefix is kept aside, so ".." never removes
// it.
std::string normaliseWindows(std::string_view path) {
    std::string text(path);
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    std::string prefix;
    std::string_view rest(text);
    if (rest.size() >= 2 && rest[1] == ':') {
        prefix = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    const bool rooted = !rest.empty() && rest.front() == '\\';
    if (rooted)
        prefix += '\\';
    const std::string result = prefix + joinNormalised(rest, '\\', rooted);
    // A path that normalises to nothing, such as "a/..", becomes ".".
    return result.empty() ? "." : result;
}

std::string normalisePosix(std::string_view path) {
    // The game's own paths mostly are: no list of parts to build.
    // On POSIX a backslash is a character of a name.
    if (isNormalRelative(path, false))
        return std::string(path);
    if (path.empty())
        return ".";
    std::size_t slashes = 0;
    // For example, "///a" gets the prefix "/", while "//a" keeps "//".
    while (slashes < path.size() && path[slashes] == '/')
        ++slashes;
    // Exactly two leading slashes keep their own meaning on POSIX.
    const std::string prefix = slashes == 0 ? "" : slashes == 2 ? "//" : "/";
    // The leading slashes split into empty parts, which joinNormalised drops; the prefix above
    // puts them back.
    const std::string result = prefix + joinNormalised(path, '/', slashes > 0);
    return result.empty() ? "." : result;
}

// Decodes one UTF-8 sequence at `i`; an invalid byte decodes as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    // A bad lead byte, a sequence cut off by the end of the text, or a bad continuation byte each
    // advance by one byte only, so the next byte is decoded afresh. For example, the bytes C3 A9
    // give (0x03 << 6) | 0x29 = 0xE9.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return value;
}

void appendUnicodeEscape(std::string& out, unsigned value) {
    out += "\\u";
    text::appendHexLower(out, value, 4);
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = nextCodePoint(text, i);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (c < 0x10000) {
            appendUnicodeEscape(out, static_cast<unsigned>(c));
        } else {
            const unsigned v = static_cast<unsigned>(c) - 0x10000;
            appendUnicodeEscape(out, 0xD800 + (v >> 10));
            appendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
}

// Uses the same ", " and ": " separators as save, so preserved values match the layout of the rest
// of the file.
void appendJson(std::string& out, const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first)
                    out += ", ";
                first = false;
                appendJsonString(out, key);
                out += ": ";
                appendJson(out, member);
            }
            out += '}';
            return;
        }
        case Type::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out += ", ";
                first = false;
                appendJson(out, element);
            }
            out += ']';
            return;
        }
        case Type::string:
            appendJsonString(out, value.get_ref<const std::string&>());
            return;
        default:
            // Numbers, booleans and null have one compact form.
            out += value.dump();
            return;
    }
}

}  // namespace

// Returns "" after logging when the file cannot be opened or read; callers treat an empty digest
// as no hash.
std::string sha256_file(const std::string& path) {
    const auto unreadable = [&path](const OsError& error) {
        logLine(":LauncherPatcher: Unable to read file " + escapeControls(path) +
                " for hash: " + error.message);
        return std::string();
    };
    OsFile file;
    if (auto error = file.openRead(path))
        return unreadable(*error);
    Sha256 digest;
    // One buffer per thread: a fresh megabyte per file costs as much as
    // hashing a small file.
    thread_local std::vector<char> buffer(HASH_BLOCK);
    for (;;) {
        const auto got = file.read(buffer.data(), buffer.size());
        if (!got)
            return unreadable(got.error());
        if (got.value() == 0)
            break;
        digest.update(std::string_view(buffer.data(), got.value()));
    }
    return digest.hexDigest();
}

// The expected hash is trimmed and lower-cased, then compared as a prefix of file_hash, which is
// not lower-cased and so must already be lower-case. For example, " ABCDEF1 " matches any digest
// starting "abcdef1". Fewer than seven characters never match.
bool hash_matches(std::string_view file_hash, std::optional<std::string_view> expected) {
    const std::string_view wanted = trimmed(expected.value_or(std::string_view()));
    if (wanted.size() < 7 || file_hash.size() < wanted.size())
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (file_hash[i] != text::asciiLower(wanted[i]))
            return false;
    }
    return true;
}

// The key depends only on the path text and the platform; the file system is not consulted.
std::string hashCacheKey(std::string_view path, Platform platform) {
    return platform == Platform::Windows ? normaliseWindows(path) : normalisePosix(path);
}

std::string hashCacheJson(const nlohmann::ordered_json& entries) {
    std::string out;
    appendJson(out, entries);
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// 64 lower-case hex digits as 32 bytes; nothing for any other text.
std::optional<std::array<std::uint8_t, 32>> digestBytes(std::string_view hex) {
    // Upper-case hex digits are rejected, so such a value stays in `other` instead of being
    // parsed.
    if (hex.size() != 64)
        return std::nullopt;
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For example, "a3" gives 10 * 16 + 3 = 163.
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

std::string digestHex(const std::array<std::uint8_t, 32>& bytes) {
    return text::hexLower(bytes);
}

// A JSON number that is exactly a 64-bit integer; never a floating-point one.
std::optional<std::int64_t> exactInteger(const nlohmann::ordered_json& value) {
    // Unsigned values above INT64_MAX are refused; floating-point numbers fail both tests and give
    // nothing.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// The buffer of a save: written to the file a block at a time, so that a
// large cache is never one string in memory.
class BlockWriter {
public:
    // Reserving twice the flush threshold leaves room for the entry that crosses it.
    explicit BlockWriter(OsFile& file) : m_file(file) { m_block.reserve(2 * CHUNK_SIZE); }
    std::string& text() { return m_block; }
    // Writes once at least CHUNK_SIZE bytes have gathered, so memory stays near one block whatever
    // the cache size.
    std::optional<OsError> maybeFlush() {
        return m_block.size() >= CHUNK_SIZE ? flush() : std::nullopt;
    }
    // The block is cleared even when the write fails; the caller stops at the error anyway.
    std::optional<OsError> flush() {
        auto error = m_file.write(m_block);
        m_block.clear();
        return error;
    }

private:
    OsFile& m_file;
    std::string m_block;
};

}  // namespace

HashCache::HashCache(std::string path_, Platform platform)
    : path(std::move(path_)), m_platform(platform) {
    // An unusable file counts as an empty cache; it is replaced only once
    // the cache changes. It is read a piece at a time: a large game's cache
    // is never held whole beside the entries made of it.
    OsFile file;
    // A file that cannot be opened leaves the cache empty and not dirty.
    if (file.openRead(path))
        return;
    std::size_t readBytes = 0;
    bool unusable = false;
    const ReadPiece read = [&](char* buffer, std::size_t size) -> std::size_t {
        const auto got = file.read(buffer, size);
        // A read error or a running total above MAX_HASH_CACHE_BYTES marks the file unusable, and
        // returning 0 ends the parse as if at end of input.
        if (!got || (readBytes += got.value()) > MAX_HASH_CACHE_BYTES) {
            unusable = true;
            return 0;
        }
        return got.value();
    };
    std::unordered_map<std::string, Entry> loaded;
    std::uint64_t place = 0;
    const MemberHandler store = [&](std::string&& key, nlohmann::ordered_json&& value) {
        Entry entry;
        // The written shape is an array of an integer size, an integer time and a 64-digit
        // lower-case hex string. Any other value is kept as compact JSON text.
        const bool written = value.is_array() && value.size() == 3 && value[2].is_string();
        const auto size = written ? exactInteger(value[0]) : std::nullopt;
        const auto mtimeNs = written ? exactInteger(value[1]) : std::nullopt;
        const auto digest =
            written ? digestBytes(value[2].get_ref<const std::string&>()) : std::nullopt;
        if (size && mtimeNs && digest) {
            entry.size = *size;
            entry.mtimeNs = *mtimeNs;
            entry.digest = *digest;
        } else {
            entry.other = std::make_unique<std::string>(hashCacheJson(value));
        }
        // A repeated key keeps its first place and takes its last value.
        const auto [at, fresh] = loaded.try_emplace(std::move(key));
        // For example, with keys a, b and then a again, a gets place 0 and b place 1. The second a
        // keeps place 0 but takes its own value, and m_nextPlace becomes 2.
        entry.place = fresh ? place++ : at->second.place;
        at->second = std::move(entry);
    };
    try {
        // The load is all or nothing: a parse failure, a JSON exception, a read error or an
        // oversized file all leave the cache empty.
        if (!parseMembers(read, store) || unusable)
            return;
    } catch (const nlohmann::ordered_json::exception&) {
        return;
    }
    m_entries = std::move(loaded);
    m_nextPlace = place;
}

void HashCache::put(const std::string& key, const FileStatus& status, const std::string& digest) {
    // A digest that is not 64 lower-case hex digits removes the key instead of storing it.
    const auto bytes = digestBytes(digest);
    if (!bytes) {
        forget(key);
        return;
    }
    const auto [at, fresh] = m_entries.try_emplace(key);
    Entry& entry = at->second;
    // New keys go after every existing place; existing keys keep theirs.
    if (fresh)
        entry.place = m_nextPlace++;
    entry.size = status.size;
    entry.mtimeNs = status.mtimeNs;
    entry.digest = *bytes;
    // The entry now has the written shape, so any preserved JSON is dropped.
    entry.other.reset();
    dirty = true;
}

std::size_t HashCache::eraseKeys(const std::function<bool(const std::string& key)>& matches) {
    // dirty is set only when something was actually erased.
    const std::size_t erased =
        std::erase_if(m_entries, [&](const auto& entry) { return matches(entry.first); });
    if (erased > 0)
        dirty = true;
    return erased;
}

void HashCache::clear() {
    m_entries.clear();
    dirty = true;
}

std::size_t HashCache::size() const {
    return m_entries.size();
}

bool HashCache::contains(const std::string& key) const {
    return m_entries.contains(key);
}

std::optional<std::string> HashCache::digestOf(const std::string& key) const {
    const auto found = m_entries.find(key);
    // Entries kept in another shape have no usable digest.
    if (found == m_entries.end() || found->second.other)
        return std::nullopt;
    return digestHex(found->second.digest);
}

std::string HashCache::hash(const std::string& file) {
    const auto status = statusOf(file);
    // A file whose status cannot be taken gives "" and leaves the cache unchanged.
    if (!status)
        return {};
    return hash(file, status.value());
}

std::string HashCache::hash(const std::string& file, const FileStatus& status) {
    // The normalised key is used for the lookup, while the file itself is read through the path as
    // given.
    const std::string key = hashCacheKey(file, m_platform);
    const auto found = m_entries.find(key);
    // Only the shape that this cache writes counts; anything else is stale.
    if (found != m_entries.end() && !found->second.other && found->second.size == status.size &&
        found->second.mtimeNs == status.mtimeNs)
        return digestHex(found->second.digest);
    // A cache miss, or a changed size or time, reads the whole file. An empty result is not
    // stored.
    std::string digest = sha256_file(file);
    if (!digest.empty())
        put(key, status, digest);
    return digest;
}

void HashCache::forget(const std::string& file) {
    // Erased in place: a run that patches k files pays k look-ups, not k
    // rebuilds of the cache.
    if (m_entries.erase(hashCacheKey(file, m_platform)) > 0)
        dirty = true;
}

void HashCache::remember(const std::string& file, const std::string& digest) {
    // The status is taken now, so the stored size and time describe the bytes just put in place. A
    // file that cannot be found loses its entry.
    const auto status = statusOf(file);
    if (!status) {
        forget(file);
        return;
    }
    put(hashCacheKey(file, m_platform), status.value(), digest);
}

void HashCache::save() {
    // Nothing has changed since the load or the last save, so the file stays as it is.
    if (!dirty)
        return;
    const std::string temporary = path + ".part";
    const auto failed = [](const OsError& error) {
        logLine(":LauncherPatcher: Could not save hash cache: " + error.message);
    };
    // The file's order: entries read from it first, as they stood, then
    // the new ones in the order they were added.
    std::vector<const std::pair<const std::string, Entry>*> ordered;
    ordered.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        ordered.push_back(&entry);
    // Places are unique per key, so this order is complete: entries from the file first, in their
    // order, then the new ones.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto* a, const auto* b) { return a->second.place < b->second.place; });
    {
        OsFile file;
        if (auto error = file.openWrite(temporary))
            return failed(*error);
        BlockWriter out(file);
        out.text() += '{';
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const auto& [key, entry] = *ordered[i];
            if (i > 0)
                out.text() += ", ";
            appendJsonString(out.text(), key);
            out.text() += ": ";
            if (entry.other) {
                out.text() += *entry.other;
            } else {
                out.text() += '[' + std::to_string(entry.size) + ", " +
                              std::to_string(entry.mtimeNs) + ", \"" + digestHex(entry.digest) +
                              "\"]";
            }
            // Checked after each entry, so a write error stops the save before anything more is
            // written.
            if (auto error = out.maybeFlush())
                return failed(*error);
        }
        out.text() += '}';
        if (auto error = out.flush())
            return failed(*error);
        // The cache vouches for the game files: it must not reach the disk
        // after a power cut without its own bytes.
        if (auto error = file.sync())
            return failed(*error);
        if (auto error = file.close())
            return failed(*error);
    }
    // The file is closed when its scope ends above, and only then is the finished temporary moved
    // over the cache.
    if (auto error = replaceFile(temporary, path))
        return failed(*error);
    // Cleared only after a successful move; after any failure the cache stays dirty, so a later
    // save writes it again.
    dirty = false;
}

}  // namespace launcher::patcher
