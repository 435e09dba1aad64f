/*
 * Keeps the version whose notes were last shown in a small text file, and finds the newest version
 * in a release feed. readSavedVersion reads at most one byte past the size limit, so an over-long
 * file is told apart from one of exactly the limit, and then trims blanks from both ends.
 * writeVersionFile writes and then closes, returning the first error it meets. releaseFeedVersion
 * parses the feed as JSON, takes its first element as the newest release and hands that release's
 * "version" text to feedVersionOf.
 */
#include "launcher/patcher/ReleaseNotes.h"

#include "launcher/globals/Log.h"
#include "launcher/patcher/OsFile.h"
#include "launcher/text/Escape.h"

#include <nlohmann/json.hpp>

namespace launcher::patcher {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string readSavedVersion(const std::string& path) {
    OsFile file;
    if (file.openRead(path))
        return {};
    // The buffer is one byte over the limit: a 4096-byte file ends with filled at 4096 and is
    // kept, while a 5000-byte one stops at 4097 and is refused below.
    std::string content(MAX_VERSION_FILE_BYTES + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const auto got = file.read(content.data() + filled, content.size() - filled);
        if (!got)
            return {};
        // A read of zero bytes is the end of the file.
        if (got.value() == 0)
            break;
        filled += got.value();
    }
    if (filled > MAX_VERSION_FILE_BYTES)
        return {};
    content.resize(filled);
    std::string_view text(content);
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::optional<OsError> writeVersionFile(const std::string& version, const std::string& path) {
    OsFile file;
    if (auto error = file.openWrite(path))
        return error;
    if (auto error = file.write(version))
        return error;
    return file.close();
}

std::optional<std::string> feedVersionOf(std::string_view version) {
    const auto first = version.find('v');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto next = version.find('v', first + 1);
    // For "v1.4v2", first is 0 and next is 4, so the length is 4-0-1 = 3 and the result is "1.4".
    return std::string(version.substr(
        first + 1, next == std::string_view::npos ? std::string_view::npos : next - first - 1));
}

Expected<std::string> releaseFeedVersion(const std::string& body) {
    using Result = Expected<std::string>;
    nlohmann::json feed;
    try {
        feed = nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& error) {
        return Result::failure(
            escapeControls(text::shortened(error.what(), text::MAX_QUOTED_BYTES)));
    }
    if (!feed.is_array() || feed.empty())
        return Result::failure("the feed is not a list of releases");
    const auto& newest = feed.front();
    const auto version = newest.find("version");
    if (!newest.is_object() || version == newest.end() || !version->is_string())
        return Result::failure("the newest release has no \"version\" text");
    const auto& text = version->get_ref<const std::string&>();
    auto parsed = feedVersionOf(text);
    if (!parsed)
        return Result::failure("the version " + quoteForLog(text) + " has no \"v\"");
    return *parsed;
}

}  // namespace launcher::patcher
