/*
 * Works out where this launcher lives and whether it may update itself. The environment's program
 * path is made absolute and normalised, then resolved through links where possible. From that come
 * the Windows launcher.exe, the data folder, and on macOS the enclosing .app bundle. Each bundle's
 * Info.plist is read with a size cap and parsed by libplist, to get its executable name and the
 * local-test-build marker that turns self-update off.
 */
#include "launcher/update/UpdateLocations.h"

#include "launcher/globals/UrlParts.h"
#include "launcher/text/FsPath.h"
#include "launcher/update/BoundedRead.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/ManifestFetch.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <type_traits>

namespace fs = std::filesystem;

namespace launcher::updater {
namespace {

// Far above any real Info.plist; a larger file is not read.
constexpr std::size_t MAX_INFO_PLIST_BYTES = 4 * 1024 * 1024;

// When fs::absolute fails, the raw path is used as given. lexically_normal drops "." and "a/.."
// steps without touching the disk.
fs::path absoluteProgramPath(const UpdaterEnvironment& env) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fsPath(env.programPath), error);
    return error ? fsPath(env.programPath) : absolute.lexically_normal();
}

// weakly_canonical follows links through the part of the path that exists, so a program started
// through a link is judged by its target. On error, the absolute path stands.
fs::path resolvedProgramPath(const UpdaterEnvironment& env) {
    const fs::path absolute = absoluteProgramPath(env);
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute : resolved;
}

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// A value counts as true the way the marker is meant: any non-empty text,
// non-zero number, date or non-empty container.
bool truthOf(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return value != 0;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value != 0;  // also true for not-a-number
        }
        // libplist hands back a malloc'd copy, which is freed with free here.
        case PLIST_STRING:
        case PLIST_KEY: {
            char* value = nullptr;
            plist_get_string_val(node, &value);
            const bool nonEmpty = value && *value;
            std::free(value);
            return nonEmpty;
        }
        case PLIST_DATA: {
            char* value = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &value, &length);
            std::free(value);
            return length != 0;
        }
        case PLIST_ARRAY:
            return plist_array_get_size(node) != 0;
        case PLIST_DICT:
            return plist_dict_get_size(node) != 0;
        // Dates and UIDs count as true whatever their value.
        case PLIST_DATE:
        case PLIST_UID:
            return true;
        case PLIST_NONE:
        default:
            return false;
    }
}

using PlistRoot = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// The bundle's Contents/Info.plist, XML or binary, when it can be read and
// its top level is a dictionary.
PlistRoot infoPlist(const std::string& app) {
    // No data, or an empty file, means no plist.
    const auto data = read_bounded(fsPath(app) / "Contents" / "Info.plist", MAX_INFO_PLIST_BYTES);
    if (!data || data->empty())
        return nullptr;
    plist_t parsed = nullptr;
    // The size is narrowed to 32 bits, which the 4 MiB cap keeps in range. The root is owned
    // before its type is checked, so a non-dictionary root is freed too.
    plist_from_memory(data->data(), static_cast<std::uint32_t>(data->size()), &parsed);
    PlistRoot root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT)
        return nullptr;
    return root;
}

}  // namespace

// Outside Windows and macOS, only a test build gets a platform, and that platform is the Windows
// one.
std::optional<std::string> current_platform(const UpdaterEnvironment& env) {
    if (env.isWindows())
        return PLATFORM_WIN64;
    if (env.isMac())
        return PLATFORM_MAC;
    if (env.testBuild)
        return PLATFORM_WIN64;
    return std::nullopt;
}

// The name is compared in lower case after links are resolved, so "Launcher.EXE" counts too. A
// directory or a missing file gives no value.
std::optional<std::string> windows_launcher_path(const UpdaterEnvironment& env) {
    const fs::path resolved = resolvedProgramPath(env);
    std::error_code error;
    if (toLower(utf8Path(resolved.filename())) == "launcher.exe" &&
        fs::is_regular_file(resolved, error))
        return utf8Path(resolved);
    return std::nullopt;
}

// On macOS this is the environment's folder, on Windows the folder of the resolved launcher.exe,
// and otherwise the folder of the unresolved program.
std::string data_dir(const UpdaterEnvironment& env) {
    if (env.isMac())
        return env.macDataDir;
    if (const auto launcher = windows_launcher_path(env))
        return utf8Path(fsPath(*launcher).parent_path());
    return utf8Path(absoluteProgramPath(env).parent_path());
}

std::optional<std::string> mac_app_bundle(const UpdaterEnvironment& env) {
    fs::path path = resolvedProgramPath(env);
    // Walks up until parent_path returns the path itself at the root. Example: from
    // /A/Game.app/Contents/MacOS/game, the innermost "*.app" that holds a Contents folder is
    // /A/Game.app.
    while (!path.empty() && path != path.parent_path()) {
        std::error_code error;
        if (utf8Path(path.filename()).ends_with(".app") &&
            fs::is_directory(path / "Contents", error))
            return utf8Path(path);
        path = path.parent_path();
    }
    return std::nullopt;
}

// Every branch that can answer true needs a non-empty trusted_keys. Outside the test branch, the
// build must also be frozen and must have a launcher.exe on Windows, or a bundle not marked as a
// local test build on macOS.
bool can_self_update(const UpdaterEnvironment& env) {
    // The test build stands in for a Windows launcher on any other system.
    if (env.testBuild && !env.isWindows() && !env.isMac())
        return !trusted_keys({}, env).empty();
    if (!env.frozen)
        return false;
    if (trusted_keys({}, env).empty())
        return false;
    if (env.isWindows())
        return windows_launcher_path(env).has_value();
    if (!env.isMac())
        return false;
    const auto app = mac_app_bundle(env);
    return app && !is_local_test_build(*app);
}

bool is_local_test_build(const std::string& app) {
    const auto root = infoPlist(app);
    const plist_t marker = root ? plist_dict_get_item(root.get(), LOCAL_TEST_BUILD_KEY) : nullptr;
    return marker && truthOf(marker);
}

// Only a string value counts. The copy from libplist is freed by the unique_ptr on both returns.
std::optional<std::string> bundle_executable(const std::string& app) {
    const auto root = infoPlist(app);
    const plist_t value = root ? plist_dict_get_item(root.get(), "CFBundleExecutable") : nullptr;
    if (!value || plist_get_node_type(value) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!text)
        return std::nullopt;
    return std::string(text);
}

}  // namespace launcher::updater
