#pragma once

// Reading the service's content folder: every name is checked before it is
// served, and nothing behind a symbolic link is followed.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher::gameservice {

// The largest file the service reads from its content folder, and the largest
// JSON file (accounts, settings).
inline constexpr std::uintmax_t MAX_CONTENT_FILE = 256ull << 20;
inline constexpr std::uintmax_t MAX_JSON_FILE = 1ull << 20;

// A regular file below a content folder.
struct ContentFile {
    std::filesystem::path path;  // on disk
    std::string relative;        // below the listed folder, "/" between parts
};

// Every regular file below `folder`, sorted by relative path. Throws
// ServiceError, naming the entry by `label` and its relative path, for a
// symbolic link or another kind of file, and for a name that a game folder
// could not hold safely or that is not plain UTF-8 text.
std::vector<ContentFile> listFiles(const std::filesystem::path& folder, const std::string& label);

// Whether a name may stand in the content: what the patcher accepts as a
// file name, valid UTF-8, and no control characters.
bool isSafeName(const std::string& name);

// The bytes of a file of at most `limit` bytes; throws ServiceError.
std::string readContentFile(const std::filesystem::path& file, std::uintmax_t limit);

// A JSON object read from a file of at most MAX_JSON_FILE bytes; throws
// ServiceError naming `label`.
nlohmann::json readJsonObject(const std::filesystem::path& file, const std::string& label);

}  // namespace launcher::gameservice
