// The layer check the build's tests run over the tree: the tree itself
// passes, and a small tree with one include of each kind shows what it
// refuses and what it lets pass.
#include "tests/support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

struct Check {
    int exitCode = -1;
    std::string output;
};

Check runCheck(const fs::path& root) {
    QProcess script;
    script.start(CHECK_LAYERS, {QString::fromStdString(root.string())});
    EXPECT_TRUE(script.waitForFinished(60'000));
    return {script.exitCode(), script.readAllStandardOutput().toStdString() +
                                   script.readAllStandardError().toStdString()};
}

TEST(CheckLayers, TheLaunchersTreeKeepsTheOrder) {
    const Check check = runCheck(SOURCE_ROOT);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "");
}

struct Case {
    const char* file;
    const char* header;
    const char* says;  // nullptr: the include passes
};

TEST(CheckLayers, RefusesAnIncludeUpALayerOrAcrossToANeighbour) {
    const Case cases[] = {
        {"launcher/platform/Spawn.cpp", "launcher/gui/MainFrame.h",
         "launcher/platform/Spawn.cpp:2: includes launcher/gui/MainFrame.h, of launcher/gui, a "
         "layer above launcher/platform"},
        {"launcher/update/manifest/ed25519.cpp", "launcher/update/UpdateLocations.h",
         "a layer above launcher/update/manifest"},
        {"launcher/play/GameStart.cpp", "launcher/update/HealthFile.h",
         "of launcher/update, which stands beside launcher/play"},
        {"launcher/text/Utf8.h", "launcher/net/HttpSession.h", "a layer above launcher/text"},
        {"launcher/gui/web/NewsPanel.cpp", "launcher/app/LauncherCore.h",
         "a layer above launcher/gui"},
        // Down, or within the folder: passes.
        {"launcher/app/LauncherCore.cpp", "launcher/gui/buttons/PlayButton.h", nullptr},
        {"launcher/update/UpdateManifestUse.cpp", "launcher/update/manifest/UpdateManifest.h",
         nullptr},
        {"launcher/gui/web/NewsPanel.cpp", "launcher/gui/buttons/ButtonHost.h", nullptr},
        {"MORVALauncher/EntryRoutine.cpp", "launcher/app/LauncherCore.h", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.header);
        const TempDir tree;
        const fs::path file = tree.path() / c.file;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "// a unit\n#include \"" << c.header << "\"\n";

        const Check check = runCheck(tree.path());

        if (c.says) {
            EXPECT_EQ(check.exitCode, 1);
            EXPECT_NE(check.output.find(c.says), std::string::npos) << check.output;
        } else {
            EXPECT_EQ(check.exitCode, 0) << check.output;
        }
    }
}

}  // namespace
}  // namespace launcher::test
