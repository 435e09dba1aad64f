/*
 * Reads a content folder once into GameContent. Each top-level entry is taken in sorted order,
 * checked for a safe name and for not being a link, and then dispatched by name and kind to the
 * accounts loader, the distribution loader, or a table of served Resources. Folder trees become
 * resources through folderResources, and single files through fileResource. Every body is read
 * whole into memory, with its media type chosen from the file name.
 */
#include "tools/gameservice/GameContent.h"

#include "launcher/globals/Log.h"
#include "tools/gameservice/ContentFiles.h"
#include "tools/gameservice/ServiceError.h"

#include <regex>

namespace launcher::gameservice {

namespace fs = std::filesystem;

namespace {

constexpr const char* BACKGROUND_PATH = "/launcher/bgimg/";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The body is held by a shared pointer, so one file can be stored under several paths without
// copying its bytes.
Resource fileResource(const fs::path& file, const std::string& name) {
    return {std::make_shared<const std::string>(readContentFile(file, MAX_CONTENT_FILE)),
            contentTypeOf(name)};
}

// Every file below `folder` at `prefix` + its relative path; an index.html
// also at its folder's path.
Resources folderResources(const fs::path& folder, const std::string& label,
                          const std::string& prefix) {
    Resources resources;
    for (const auto& file : listFiles(folder, label)) {
        const Resource resource = fileResource(file.path, file.relative);
        resources[prefix + file.relative] = resource;
        // An index.html is also served at its folder's path. With prefix "/", docs/index.html also
        // answers "/docs/", and a top-level index.html answers "/". The 10 is the length of
        // "index.html".
        if (file.relative == "index.html" || endsWith(file.relative, "/index.html"))
            resources[prefix + file.relative.substr(0, file.relative.size() - 10)] = resource;
    }
    return resources;
}

}  // namespace

std::string contentTypeOf(const std::string& name) {
    static const std::vector<std::pair<std::string, std::string>> types{
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".sig", "text/plain"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}};
    // The first matching ending wins; a name with none of these endings gets
    // application/octet-stream.
    for (const auto& [end, type] : types) {
        if (endsWith(name, end))
            return type;
    }
    return "application/octet-stream";
}

GameContent loadContent(const fs::path& folder) {
    if (!fs::is_directory(folder))
        throw ServiceError(folder.string() + ": not a folder");
    // "download" leaves group 1 empty, which gives the live distribution ""; "download-test" gives
    // "test". The part after the dash must be 1 to 32 lowercase letters, digits or dashes.
    static const std::regex distributionFolder("download(?:-([a-z0-9-]{1,32}))?");
    GameContent content;
    const std::string base = folder.string() + "/";
    std::vector<fs::path> backgrounds;

    std::vector<fs::directory_entry> entries(fs::directory_iterator(folder), {});
    // Sorting makes the loading order, and so which error is reported first, the same on every
    // run.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string label = base + escapeControls(name);
        if (!isSafeName(name))
            throw ServiceError(base + quoteForLog(name) + ": not a safe name");
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status))
            throw ServiceError(label + ": a symbolic link (not followed)");
        std::smatch match;
        // A name not listed here, or a listed name of the wrong kind such as a folder called
        // news.html, falls through to the final error.
        if (fs::is_directory(status) && std::regex_match(name, match, distributionFolder)) {
            const std::string distribution = match[1].str();
            content.distributions[distribution] =
                loadDistribution(entry.path(), distribution, label);
        } else if (fs::is_directory(status) && name == "site") {
            content.site = folderResources(entry.path(), label, "/");
        } else if (fs::is_directory(status) && name == "launcher") {
            content.launcher = folderResources(entry.path(), label, "/launcher/");
        } else if (fs::is_regular_file(status) && name == "accounts.json") {
            content.accounts = loadAccounts(entry.path());
        } else if (fs::is_regular_file(status) && name == "news.html") {
            content.api["/launcher/"] = fileResource(entry.path(), name);
        } else if (fs::is_regular_file(status) && name == "releasenotes.html") {
            content.api["/releasenotes/"] = fileResource(entry.path(), name);
        } else if (fs::is_regular_file(status) &&
                   (name == "background.png" || name == "background.jpg")) {
            backgrounds.push_back(entry.path());
        } else {
            throw ServiceError(label +
                               ": not a part of a content folder (accounts.json, "
                               "download/, download-<dist>/, news.html, "
                               "releasenotes.html, background.png, site/, launcher/)");
        }
    }
    // loadAccounts refuses an empty list, so an empty list here means accounts.json was absent.
    if (content.accounts.empty())
        throw ServiceError(base + "accounts.json: missing");
    // background.png and background.jpg may both exist on disk, but only one may be served.
    if (backgrounds.size() > 1)
        throw ServiceError(base + "background.png, background.jpg: only one background picture");
    if (!backgrounds.empty()) {
        const std::string name = backgrounds.front().filename().string();
        // For example, background.jpg is served on the API host at /launcher/bgimg/background.jpg.
        content.backgroundPath = BACKGROUND_PATH + name;
        content.api[content.backgroundPath] = fileResource(backgrounds.front(), name);
    }
    return content;
}

}  // namespace launcher::gameservice
