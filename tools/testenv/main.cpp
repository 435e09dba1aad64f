// velmora-testenv [--] FOLDER: the keyring service under which the launcher in
// FOLDER keeps its saved passwords, told by the launcher's own reader of
// test-environment.json, so that a demo reset forgets that service and no
// other. Exit 0 with the service on standard output; 1 when that launcher
// uses the live servers (no file, or one it ignores), with the reason on
// standard error; 2 for a usage error.

#include "launcher/globals/Log.h"
#include "launcher/globals/testenv.h"
#include "launcher/logins/SavedLogins.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr const char* NAME = "velmora-testenv: ";
constexpr const char* USAGE = "usage: velmora-testenv [--] FOLDER";

}  // namespace

int main(int argc, char** argv) {
    using namespace launcher;
    // "--" ends the options, none of which is known: a folder whose name
    // starts with "-" comes after it, and anything else that starts with "-"
    // is refused rather than read as a folder.
    int first = 1;
    if (first < argc && std::string_view(argv[first]) == "--") {
        ++first;
    } else if (first < argc && argv[first][0] == '-') {
        logErrorLine(std::string(NAME) + "unknown option " + escapeControls(argv[first]) +
                     " (a folder whose name starts with \"-\" goes after --)");
        logErrorLine(USAGE);
        return 2;
    }
    if (argc - first != 1 || argv[first][0] == '\0') {
        logErrorLine(std::string(NAME) + "needs one install folder");
        logErrorLine(USAGE);
        return 2;
    }
    const std::string folder = argv[first];
    const auto found = testenv::try_load(folder);
    if (found) {
        logLine(found.value().keyring_service(SavedLogins::KEYRING_SERVICE));
        return 0;
    }
    const std::string path =
        escapeControls((std::filesystem::path(folder) / testenv::FILE_NAME).string());
    if (found.error().file_exists)
        logErrorLine(std::string(NAME) + "the launcher there ignores " + path + " (" +
                     found.error().reason + ") and uses the live servers");
    else
        logErrorLine(std::string(NAME) + "there is no regular file " + path +
                     ": the launcher there uses the live servers");
    return 1;
}
