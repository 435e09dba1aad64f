// The layer check the build's tests run over the tree: the tree itself
// passes, and a small tree with one include of each kind shows what it
// refuses and what it lets pass, whatever the include's spelling.
#include "tests/support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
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
    const char* header;          // written <...> when it starts with '<', "..." otherwise
    const char* says;            // nullptr: the include passes
    const char* also = nullptr;  // a file the tree holds besides, as a relative include needs
};

// A source root holding only `c.file`, whose second line includes `c.header`,
// and `c.also`; checked.
Check checkTree(const Case& c) {
    const TempDir tree;
    fs::create_directories(tree / "launcher");
    const std::string header = c.header;
    tree.write(c.file, "// a unit\n#include " +
                           (header.starts_with('<') ? header : '"' + header + '"') + "\n");
    if (c.also)
        tree.write(c.also, "");
    return runCheck(tree.path());
}

void expectVerdict(const Case& c, const Check& check) {
    if (c.says) {
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE(check.output.find(c.says), std::string::npos) << check.output;
    } else {
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}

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
        // Angle brackets, from the source root.
        {"launcher/platform/Spawn.cpp", "<launcher/gui/MainFrame.h>",
         "launcher/platform/Spawn.cpp:2: includes launcher/gui/MainFrame.h, of launcher/gui, a "
         "layer above launcher/platform"},
        {"launcher/text/Utf8.h", "<launcher/net/../app/LauncherCore.h>",
         "includes launcher/app/LauncherCore.h, of launcher/app, a layer above launcher/text"},
        // Relative to the includer's folder, where the file is there.
        {"launcher/gui/MainFrame.cpp", "../app/LauncherCore.h",
         "launcher/gui/MainFrame.cpp:2: includes launcher/app/LauncherCore.h, of launcher/app, a "
         "layer above launcher/gui",
         "launcher/app/LauncherCore.h"},
        {"launcher/play/GameStart.cpp", "../update/HealthFile.h",
         "includes launcher/update/HealthFile.h, of launcher/update, which stands beside "
         "launcher/play",
         "launcher/update/HealthFile.h"},
        // From the source root, worked out.
        {"launcher/gui/web/NewsPanel.cpp", "launcher/gui/../app/LauncherCore.h",
         "includes launcher/app/LauncherCore.h, of launcher/app, a layer above launcher/gui"},
        {"launcher/platform/Spawn.cpp", "launcher//gui/MainFrame.h",
         "includes launcher/gui/MainFrame.h, of launcher/gui, a layer above launcher/platform"},
        {"launcher/platform/Spawn.cpp", "./launcher/./gui/MainFrame.h",
         "includes launcher/gui/MainFrame.h, of launcher/gui, a layer above launcher/platform"},
        // Climbing twice above the root stays out of the tree, whatever it holds.
        {"launcher/text/Utf8.h", "<../../launcher/net/HttpSession.h>", nullptr,
         "launcher/net/HttpSession.h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.header);
        expectVerdict(c, checkTree(c));
    }
}

TEST(CheckLayers, ReadsEveryCAndCxxEnding) {
    for (const char* ending : {"hh", "hpp", "hxx", "inl", "c", "cc", "cxx", "m", "mm"}) {
        const std::string file = std::string("launcher/text/Utf8.") + ending;
        SCOPED_TRACE(file);
        const std::string says = file + ":2: includes launcher/net/HttpSession.h";
        const Case c{file.c_str(), "launcher/net/HttpSession.h", says.c_str()};
        expectVerdict(c, checkTree(c));
    }
}

// A file in no layer has no rank its includes could break: its one line is
// all it gets, even for an include of a layer.
TEST(CheckLayers, RefusesAFileInNoLayer) {
    const Case cases[] = {
        {"launcher/Stray.cpp", "<vector>", "launcher/Stray.cpp: belongs to no layer\n"},
        {"launcher/misc/Odd.h", "<vector>", "launcher/misc/Odd.h: belongs to no layer\n"},
        {"launcher/misc/Odd.h", "launcher/net/HttpSession.h",
         "launcher/misc/Odd.h: belongs to no layer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.header);
        const Check check = checkTree(c);
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_EQ(check.output,
                  std::string(c.says) + "1 file(s) in no layer (scripts/check-layers.sh)\n");
    }
}

TEST(CheckLayers, RefusesARootWithoutLauncher) {
    const TempDir tree;
    tree.write("MORVALauncher/EntryRoutine.cpp", "#include \"launcher/app/LauncherCore.h\"\n");

    const Check check = runCheck(tree.path());

    EXPECT_EQ(check.exitCode, 2);
    EXPECT_NE(check.output.find("has no launcher/ folder"), std::string::npos) << check.output;
}

}  // namespace
}  // namespace launcher::test
