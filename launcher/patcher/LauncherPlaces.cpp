/*
 * Builds the list of names that belong to the launcher and matches a normalised relative path
 * against it, ignoring letter case and requiring the match to end at a "/" boundary.
 */
#include "launcher/patcher/LauncherPlaces.h"

#include "launcher/globals/testenv.h"
#include "launcher/patcher/PatcherConstants.h"
#include "launcher/patcher/ReleaseNotes.h"
#include "launcher/platform/UpdateLock.h"
#include "launcher/text/Ascii.h"

#include <filesystem>

namespace launcher::patcher {

std::vector<std::string> launcherPlaces(const TestEnvironment* environment) {
    std::vector<std::string> places = {
        "launcher.exe", "Launcher",         "launcher-updates",
        "logs",         LOCK_NAME,          HASH_CACHE_FILE,
        VERSION_FILE,   testenv::FILE_NAME, testenv::SETTINGS_FILE_NAME};
    // Only the CA file's own name is listed, so whatever folder it is loaded from, that name is
    // reserved in the game folder's root.
    if (environment && environment->ca_bundle)
        places.push_back(std::filesystem::path(*environment->ca_bundle).filename().string());
    return places;
}

bool isLauncherPlace(std::string_view normalisedPath, const std::vector<std::string>& places) {
    for (const auto& place : places) {
        if (normalisedPath.size() < place.size() ||
            !text::equalsIgnoringAsciiCase(normalisedPath.substr(0, place.size()), place))
            continue;
        // The prefix must end the path or be followed by "/": for "logs", "LOGS" and "logs/a.txt"
        // match, "logsold/a.txt" does not.
        if (normalisedPath.size() == place.size() || normalisedPath[place.size()] == '/')
            return true;
    }
    return false;
}

}  // namespace launcher::patcher
