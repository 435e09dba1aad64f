/*
 * Walks content folders and reads files under size limits, turning every problem into a
 * ServiceError that names the path. listFiles recurses through listInto, refusing unsafe names,
 * symbolic links and special files, and returns the regular files sorted by relative path.
 * readJsonObject reads through readContentFile, parses the bytes and reports a parse failure by
 * line only.
 */
#include "tools/gameservice/ContentFiles.h"

#include "launcher/globals/Log.h"
#include "launcher/patcher/SafePaths.h"
#include "launcher/text/Utf8.h"
#include "tools/gameservice/ServiceError.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace launcher::gameservice {

namespace fs = std::filesystem;

// A name passes only if patcher::is_plain_filename accepts it, it is valid UTF-8, and it holds no
// byte below 0x20 and no 0x7f.
bool isSafeName(const std::string& name) {
    if (!patcher::is_plain_filename(name) || !text::isValidUtf8(name))
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

namespace {

// `label` is either empty or ends in "/". `prefix` grows by one folder name and "/" per level, so
// b.txt inside sub/ gets the relative path "sub/b.txt". symlink_status is used so that a link is
// reported rather than followed.
void listInto(const fs::path& folder, const std::string& prefix, const std::string& label,
              std::vector<ContentFile>& files) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        throw ServiceError(label + prefix + ": cannot be listed: " + error.message());
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string relative = prefix + name;
        if (!isSafeName(name)) {
            throw ServiceError(label + escapeControls(prefix) + quoteForLog(name) +
                               ": not a name a game folder can safely hold");
        }
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status))
            throw ServiceError(label + relative + ": a symbolic link (not followed)");
        if (fs::is_directory(status))
            listInto(entry.path(), relative + "/", label, files);
        else if (fs::is_regular_file(status))
            files.push_back({entry.path(), relative});
        else
            throw ServiceError(label + relative + ": not a regular file or folder");
    }
}

}  // namespace

std::vector<ContentFile> listFiles(const fs::path& folder, const std::string& label) {
    std::vector<ContentFile> files;
    listInto(folder, {}, label.empty() ? label : label + "/", files);
    std::sort(files.begin(), files.end(),
              [](const ContentFile& a, const ContentFile& b) { return a.relative < b.relative; });
    return files;
}

std::string readContentFile(const fs::path& file, std::uintmax_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ServiceError(file.string() + ": cannot be read");
    std::string bytes;
    char block[65536];
    // The loop also runs for the last short read, when read fails at end of file but gcount is
    // still above zero. The size is checked after each block, so reading stops within one 64 KiB
    // block past the limit.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > limit) {
            throw ServiceError(file.string() + ": larger than " + std::to_string(limit) + " bytes");
        }
    }
    // Only bad() marks a read error; a plain failure at this point just means end of file.
    if (in.bad())
        throw ServiceError(file.string() + ": cannot be read");
    return bytes;
}

nlohmann::json readJsonObject(const fs::path& file, const std::string& label) {
    const std::string bytes = readContentFile(file, MAX_JSON_FILE);
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error& error) {
        // Only the place: the parser's own text quotes the input, which may
        // be a password.
        const std::size_t at = std::min<std::size_t>(error.byte, bytes.size());
        const auto line =
            1 + std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n');
        throw ServiceError(label + ": not JSON (line " + std::to_string(line) + ")");
    }
    if (!value.is_object())
        throw ServiceError(label + ": not a JSON object");
    return value;
}

}  // namespace launcher::gameservice
