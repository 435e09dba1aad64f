/*
 * Turns the platform, distribution, manifest exec and login into a launch plan, then runs it.
 * gameExecutable picks the file name. gameStart adds the path, the macOS working folder, the files
 * to make executable and an environment carrying the play token and game server. startGame sets
 * the permissions and hands the arguments and environment to GameProcess::start. The plan is plain
 * data, so each system's branch can be built on any system.
 */
#include "launcher/play/GameStart.h"

#include "launcher/globals/GameNames.h"
#include "launcher/text/FsPath.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace launcher {

namespace {

constexpr const char* MAC_CG_FRAMEWORK = "Frameworks/Cg.framework/Cg";

// Upper-cases ASCII letters only; every other byte, UTF-8 sequences included, is copied unchanged,
// so the result does not depend on the locale.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

std::string distDisplayName(std::string_view distribution) {
    const auto found = DIST_DISPLAY_NAMES.find(distribution);
    // For example "dev" gives "QA" and "beta" gives "BETA".
    return found != DIST_DISPLAY_NAMES.end() ? found->second : upper(distribution);
}

bool usableMacExec(std::string_view exec) {
    // "Velmora" passes; "sub/x", "../x" and ".hidden" fail, so the name cannot leave the game
    // folder.
    return !exec.empty() && exec.find('/') == std::string_view::npos && exec.front() != '.';
}

std::string gameExecutable(Platform platform, std::string_view distribution,
                           std::string_view macExec) {
    switch (platform) {
        case Platform::Windows:
            return distribution.empty() ? std::string("morva.exe")
                                        : "morva_" + std::string(distribution) + ".exe";
        case Platform::Mac:
            if (usableMacExec(macExec))
                return std::string(macExec);
            return distribution.empty() ? std::string(MAC_DEFAULT_GAME_EXEC)
                                        : "Velmora (" + distDisplayName(distribution) + ")";
        case Platform::Linux:
            break;
    }
    // Linux ends here. Unlike Windows, which keeps the distribution as given ("morva_test.exe"),
    // this uses its display name: "test" gives "./morva_TEST". The path stays relative.
    return distribution.empty() ? std::string("./morva")
                                : "./morva_" + distDisplayName(distribution);
}

GameStart gameStart(Platform platform, const std::string& gameFolder, std::string_view distribution,
                    std::string_view macExec, const GameLogin& login,
                    std::vector<std::string> environment) {
    std::vector<std::pair<std::string, std::string>> variables{
        {"MORVA_PLAYCOOKIE", login.token}, {"MORVA_GAMESERVER", login.gameserver}};
    GameStart start;
    const std::string name = gameExecutable(platform, distribution, macExec);
    switch (platform) {
        case Platform::Windows:
            // By its absolute path; the game keeps the launcher's working folder.
            start.arguments = {joinedPath(gameFolder, name, '\\')};
            break;
        case Platform::Mac:
            // These relative search paths go with the working directory set to the game folder
            // below.
            variables.emplace_back("DYLD_LIBRARY_PATH", "libs/");
            variables.emplace_back("DYLD_FRAMEWORK_PATH", "Frameworks/");
            if (!distribution.empty())
                variables.emplace_back("MORVA_DEV", "YES");
            start.arguments = {joinedPath(gameFolder, name, '/')};
            start.workingDirectory = gameFolder;
            // Both the game binary (front() is the path just joined) and the Cg framework get
            // rwxr-xr-x before the start.
            start.makeExecutable = {start.arguments.front(),
                                    joinedPath(gameFolder, MAC_CG_FRAMEWORK, '/')};
            break;
        case Platform::Linux:
            start.arguments = {name};
            break;
    }
    start.environment = platform::withVariables(std::move(environment), variables, platform);
    return start;
}

Expected<std::shared_ptr<GameProcess>, platform::SpawnError> startGame(const GameStart& start) {
    namespace fs = std::filesystem;
    for (const std::string& file : start.makeExecutable) {
        // A file whose mode cannot be set does not stop the start.
        std::error_code ignored;
        fs::permissions(fsPath(file),
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace, ignored);
    }
    platform::SpawnOptions options;
    options.environment = start.environment;
    options.workingDirectory = start.workingDirectory;
    return GameProcess::start(start.arguments, options);
}

}  // namespace launcher
