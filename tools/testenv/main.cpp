// velmora-testenv FOLDER: the keyring service under which the launcher in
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

namespace {

constexpr const char* NAME = "velmora-testenv: ";

}  // namespace

int main(int argc, char** argv) {
    using namespace launcher;
    // An option would be taken for a folder: none is known.
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        logErrorLine(std::string(NAME) + "needs one install folder");
        logErrorLine("usage: velmora-testenv FOLDER");
        return 2;
    }
    const std::string folder = argv[1];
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
