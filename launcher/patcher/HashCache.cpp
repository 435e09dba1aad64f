#include "launcher/patcher/HashCache.h"

#include <algorithm>

#include "launcher/globals/Log.h"
#include "launcher/patcher/ManifestValues.h"
#include "launcher/patcher/OsFile.h"
#include "launcher/patcher/PatchFiles.h"
#include "launcher/patcher/Sha256.h"
#include "launcher/text/Ascii.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace launcher::patcher {

namespace {

// Hashing reads large blocks: game files run to hundreds of megabytes.
constexpr std::size_t HASH_BLOCK = 16 * CHUNK_SIZE;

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
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(separator, start), rest.size());
        const std::string_view part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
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
    return result.empty() ? "." : result;
}

std::string normalisePosix(std::string_view path) {
    if (path.empty())
        return ".";
    std::size_t slashes = 0;
    while (slashes < path.size() && path[slashes] == '/')
        ++slashes;
    // Exactly two leading slashes keep their own meaning on POSIX.
    const std::string prefix = slashes == 0 ? "" : slashes == 2 ? "//" : "/";
    const std::string result = prefix + joinNormalised(path, '/', slashes > 0);
    return result.empty() ? "." : result;
}

// Decodes one UTF-8 sequence at `i`; an invalid byte decodes as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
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
    static const char* digits = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xf];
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

// Exact comparison of a JSON number with a 64-bit integer; a floating-point
// value never counts as equal.
bool equalsInteger(const nlohmann::ordered_json& value, std::int64_t expected) {
    if (value.is_number_unsigned())
        return expected >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
    if (value.is_number_integer())
        return value.get<std::int64_t>() == expected;
    return false;
}

// A read of the cache file, bounded; nothing when it cannot be read whole.
std::optional<std::string> readBounded(const std::string& path, std::size_t limit) {
    OsFile file;
    if (file.openRead(path))
        return std::nullopt;
    std::string content;
    std::vector<char> buffer(CHUNK_SIZE);
    for (;;) {
        const auto got = file.read(buffer.data(), buffer.size());
        if (!got)
            return std::nullopt;
        if (got.value() == 0)
            return content;
        content.append(buffer.data(), got.value());
        if (content.size() > limit)
            return std::nullopt;
    }
}

}  // namespace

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

bool hash_matches(std::string_view file_hash, std::optional<std::string_view> expected) {
    const std::string wanted = text::asciiLowered(trimmed(expected.value_or(std::string_view())));
    return wanted.size() >= 7 && !file_hash.empty() && file_hash.substr(0, wanted.size()) == wanted;
}

std::string hashCacheKey(std::string_view path, Platform platform) {
    return platform == Platform::Windows ? normaliseWindows(path) : normalisePosix(path);
}

std::string hashCacheJson(const nlohmann::ordered_json& entries) {
    std::string out;
    appendJson(out, entries);
    return out;
}

HashCache::HashCache(std::string path_, Platform platform)
    : path(std::move(path_)), m_platform(platform) {
    // An unusable file counts as an empty cache; it is replaced only once
    // the cache changes.
    const auto content = readBounded(path, MAX_HASH_CACHE_BYTES);
    if (!content)
        return;
    try {
        auto parsed = parseOrdered(*content);
        if (parsed.is_object())
            m_entries = std::move(parsed);
    } catch (const nlohmann::ordered_json::exception&) {
    }
    reindex();
}

void HashCache::reindex() {
    m_index.clear();
    const auto& object = m_entries.get_ref<const nlohmann::ordered_json::object_t&>();
    m_index.reserve(object.size());
    std::size_t place = 0;
    for (const auto& [key, value] : object)
        m_index.emplace(key, place++);
}

const nlohmann::ordered_json* HashCache::find(const std::string& key) const {
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return nullptr;
    // The map's own [] takes a key; the place is reached by iterator.
    const auto& object = m_entries.get_ref<const nlohmann::ordered_json::object_t&>();
    return &(object.begin() + static_cast<std::ptrdiff_t>(found->second))->second;
}

void HashCache::put(const std::string& key, nlohmann::ordered_json value) {
    auto& object = m_entries.get_ref<nlohmann::ordered_json::object_t&>();
    const auto [at, fresh] = m_index.try_emplace(key, object.size());
    if (fresh)
        object.emplace_back(key, std::move(value));
    else
        (object.begin() + static_cast<std::ptrdiff_t>(at->second))->second = std::move(value);
    dirty = true;
}

std::size_t HashCache::eraseKeys(const std::function<bool(const std::string& key)>& matches) {
    auto& object = m_entries.get_ref<nlohmann::ordered_json::object_t&>();
    // Values are moved out below; leave the entries alone unless one goes.
    if (std::none_of(object.begin(), object.end(),
                     [&](const auto& entry) { return matches(entry.first); }))
        return 0;
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    auto& keptObject = kept.get_ref<nlohmann::ordered_json::object_t&>();
    std::size_t erased = 0;
    for (auto& [key, value] : object) {
        if (matches(key))
            ++erased;
        else
            keptObject.emplace_back(key, std::move(value));
    }
    if (erased > 0) {
        m_entries = std::move(kept);
        reindex();
        dirty = true;
    }
    return erased;
}

void HashCache::clear() {
    m_entries = nlohmann::ordered_json::object();
    m_index.clear();
    dirty = true;
}

std::string HashCache::hash(const std::string& file) {
    const auto status = statusOf(file);
    if (!status)
        return {};
    const std::string key = hashCacheKey(file, m_platform);
    if (const auto* entry = find(key)) {
        // Only the shape that this cache writes counts; anything else is
        // stale.
        if (entry->is_array() && entry->size() == 3 &&
            equalsInteger((*entry)[0], status.value().size) &&
            equalsInteger((*entry)[1], status.value().mtimeNs) && (*entry)[2].is_string())
            return (*entry)[2].get<std::string>();
    }
    std::string digest = sha256_file(file);
    if (!digest.empty())
        put(key,
            nlohmann::ordered_json::array({status.value().size, status.value().mtimeNs, digest}));
    return digest;
}

void HashCache::forget(const std::string& file) {
    const std::string key = hashCacheKey(file, m_platform);
    if (eraseKeys([&key](const std::string& each) { return each == key; }) > 0)
        dirty = true;
}

void HashCache::remember(const std::string& file, const std::string& digest) {
    const auto status = statusOf(file);
    if (!status) {
        forget(file);
        return;
    }
    put(hashCacheKey(file, m_platform),
        nlohmann::ordered_json::array({status.value().size, status.value().mtimeNs, digest}));
}

void HashCache::save() {
    if (!dirty)
        return;
    const std::string temporary = path + ".part";
    const auto failed = [](const OsError& error) {
        logLine(":LauncherPatcher: Could not save hash cache: " + error.message);
    };
    {
        OsFile file;
        if (auto error = file.openWrite(temporary))
            return failed(*error);
        if (auto error = file.write(hashCacheJson(m_entries)))
            return failed(*error);
        // The cache vouches for the game files: it must not reach the disk
        // after a power cut without its own bytes.
        if (auto error = file.sync())
            return failed(*error);
        if (auto error = file.close())
            return failed(*error);
    }
    if (auto error = replaceFile(temporary, path))
        return failed(*error);
    dirty = false;
}

}  // namespace launcher::patcher
