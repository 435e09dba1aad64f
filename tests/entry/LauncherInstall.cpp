/*
 * Builds a throwaway launcher install for tests. The constructor makes the install and work
 * folders under a temporary root and copies the program into the install folder. The log readers
 * then list and read the per-run logs that the launcher writes under the working folder.
 */
#include "tests/entry/LauncherInstall.h"

#include <algorithm>
#include <regex>

namespace fs = std::filesystem;

namespace launcher::test {

// LAUNCHER_PROGRAM is the build being tested, and the copy keeps its file name.
LauncherInstall::LauncherInstall() : LauncherInstall(fs::path(LAUNCHER_PROGRAM)) {}

LauncherInstall::LauncherInstall(const fs::path& program) : m_programName(program.filename()) {
    fs::create_directories(install());
    fs::create_directories(work());
    // The build's copy finds corelib through its absolute run path.
    fs::copy_file(program, this->program());
}

std::vector<std::string> LauncherInstall::runLogNames() const {
    std::vector<std::string> names;
    // A log folder that does not exist makes the iterator an end iterator and sets the error
    // instead of throwing, so the result is an empty list.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(logFolder(), error))
        names.push_back(entry.path().filename().string());
    // Dated names have fixed-width digits, so sorting by name puts them in time order and the last
    // one is the newest.
    std::sort(names.begin(), names.end());
    return names;
}

std::string LauncherInstall::newestRunLog() const {
    std::vector<std::string> names = runLogNames();
    // Only names of exactly this dated form count; any other file in the folder is dropped before
    // the last name is taken.
    static const std::regex dated(R"(launcher-\d{6}_\d{6}\.log)");
    names.erase(
        std::remove_if(names.begin(), names.end(),
                       [](const std::string& name) { return !std::regex_match(name, dated); }),
        names.end());
    return names.empty() ? std::string() : readFile(logFolder() / names.back());
}

void LauncherInstall::writeTestEnvironment(const std::string& domain) const {
    writeFile(install() / "test-environment.json", "{\"domain\": \"" + domain + "\"}");
}

}  // namespace launcher::test
