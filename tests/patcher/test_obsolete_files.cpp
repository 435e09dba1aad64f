/*
 * Checks how a run removes files that a manifest's "files" object no longer accounts for. Phase
 * files (".mf") are removed from folders named by some phase entry's path when that folder has no
 * entry for them. On Mac with an empty distribution, leftovers named by OBSOLETE_MAC_MODULE_BUILD
 * and files ending in OBSOLETE_MAC_MODULE_SUFFIX are removed unless the manifest lists them. Each
 * removal first writes a hash cache holding chosen keys, then runs remove_obsolete_files on a
 * fresh LauncherPatcher. The tests read back the remaining cache keys and the "Removed" and "Could
 * not remove" log lines. The last test covers the helpers that turn entry paths into folders.
 */
#include "launcher/patcher/LauncherPatcher.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/patcher/ObsoleteFiles.h"
#include "launcher/patcher/PatcherConstants.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::CapturedOutput;
using test::DownloadServer;
using test::ScopedWorkingDir;
using test::TempDir;
using Lines = std::vector<std::string>;

// The tests build every leftover path from these constants, so they follow whatever names the
// constants hold.
const std::string RUNTIME = OBSOLETE_MAC_MODULE_BUILD[0];
const std::string ENGINE = OBSOLETE_MAC_MODULE_BUILD[1];
const std::string LIBRARIES = OBSOLETE_MAC_MODULE_BUILD[2];
const std::string SUFFIX = OBSOLETE_MAC_MODULE_SUFFIX;

class ObsoleteFiles : public ::testing::Test {
protected:
    // One removal as a run of this system and distribution does it, with a
    // hash cache holding `cached` keys.
    void removeWith(const json& files, Platform platform = Platform::Linux,
                    const std::string& distribution = {}, const Lines& cached = {}) {
        // Each listed key gets an entry of the three-element shape the cache writes, so
        // cacheKeys() can show which keys a removal dropped.
        json entries = json::object();
        for (const auto& key : cached)
            entries[key] = json::array({1, 2, std::string(64, 'a')});
        game.write("hashcache.json", entries.dump());
        // The platform chosen here decides how paths are joined and whether the Mac leftovers are
        // checked.
        LauncherPatcher run(thread, distribution, false, "", server.services(platform));
        run.remove_obsolete_files(files);
    }
    Lines cacheKeys() const {
        Lines keys;
        const auto cache = json::parse(game.read("hashcache.json"));
        // ordered_json keeps the file's key order, so a comparison checks order as well as
        // content.
        for (const auto& [key, value] : cache.items())
            keys.push_back(key);
        return keys;
    }
    Lines removals() const {
        Lines lines;
        // substr(18) strips the 18 characters of ":LauncherPatcher: ". "Removed" lines come before
        // "Could not remove" lines whatever order they were logged in.
        for (const auto& line : output.startingWith(":LauncherPatcher: Removed "))
            lines.push_back(line.substr(18));
        for (const auto& line : output.startingWith(":LauncherPatcher: Could not remove "))
            lines.push_back(line.substr(18));
        return lines;
    }

    TempDir game;
    ScopedWorkingDir cwd{game.path()};
    CapturedOutput output;
    DownloadServer server;
    LauncherPatcherThread thread;
};

// Entries of phase files in resources/default.
json phaseFiles() {
    // Only resources/default is named as a phase folder. launcher.update has no path, so it adds
    // no folder.
    return {{"phase_3.mf", {{"hash", "1234567"}, {"path", "resources/default"}}},
            {"phase_4.mf", {{"hash", "1234567"}, {"path", "resources/default"}}},
            {"launcher.update", json::object()}};
}

TEST_F(ObsoleteFiles, PhaseFilesNoLongerListedInTheirFolder) {
    game.write("resources/default/phase_qa.mf", "old phase");
    game.write("resources/dev/phase_qa.mf", "another distribution's");
    game.write("phase_qa.mf", "in the game folder itself");
    fs::create_directories(game / "resources/other/phase_qa.mf");  // a folder
    json files = phaseFiles();
    // The backslashes and the slashes at both ends normalise to resources/other, where phase_qa.mf
    // is a folder and is left alone.
    files["phase_5.mf"] = {{"path", "\\resources\\other\\"}};
    files["elsewhere/phase_qa.mf"] = {{"path", "resources/listed"}};
    files["root.mf"] = {{"path", ""}};
    // Folders never named (resources/dev) and the game folder itself, named only by an empty path,
    // are not scanned.
    removeWith(files, Platform::Mac, "",
               {"resources/default/phase_qa.mf", "resources/default/phase_3.mf"});

    EXPECT_FALSE(fs::exists(game / "resources/default/phase_qa.mf"));
    EXPECT_EQ(game.read("resources/dev/phase_qa.mf"), "another distribution's");
    EXPECT_EQ(game.read("phase_qa.mf"), "in the game folder itself");
    EXPECT_TRUE(fs::is_directory(game / "resources/other/phase_qa.mf"));
    EXPECT_EQ(removals(),
              Lines{"Removed resources/default/phase_qa.mf: no longer part of the game"});
    // The removed file's cache key is dropped, and the key of the listed phase_3.mf stays.
    EXPECT_EQ(cacheKeys(), Lines{"resources/default/phase_3.mf"});
}

TEST_F(ObsoleteFiles, ListedPhaseFileIsAGameFile) {
    game.write("resources/default/phase_qa.mf", "listed");
    json files = phaseFiles();
    // An entry is matched by its last name inside its path folder, so this key protects
    // resources/default/phase_qa.mf.
    files["qa/phase_qa.mf"] = {{"path", "resources/default/"}};
    removeWith(files);
    EXPECT_EQ(game.read("resources/default/phase_qa.mf"), "listed");
    EXPECT_TRUE(removals().empty());
}

TEST_F(ObsoleteFiles, FoldersOutsideTheGameFolderAreNeverLookedAt) {
    TempDir root;
    fs::create_directories(root / "game");
    const ScopedWorkingDir inner(root / "game");
    const auto outside = root.write("outside/phase_qa.mf", "not ours");
    // A path climbing out with ".." and an absolute path are both ignored, so nothing outside the
    // working directory is read or removed.
    removeWith({{"phase_1.mf", {{"path", "../outside"}}},
                {"phase_2.mf", {{"path", outside.parent_path().string()}}}});
    EXPECT_EQ(test::readFile(outside), "not ours");
    EXPECT_TRUE(removals().empty());
}

TEST_F(ObsoleteFiles, DotDotAfterALinkStaysInTheGameFolder) {
    // game/Data -> other/disk: "Data/../res" is res in the game folder, not
    // other/res.
    TempDir root;
    fs::create_directories(root / "game");
    fs::create_directories(root / "other/disk");
    fs::create_directory_symlink(root / "other/disk", root / "game/Data");
    const auto outside = root.write("other/res/phase_qa.mf", "not ours");
    root.write("game/res/phase_qa.mf", "old phase");
    const ScopedWorkingDir inner(root / "game");
    // "Data/.." is folded before the link is followed. The log line keeps the manifest's spelling
    // of the path.
    removeWith({{"phase_1.mf", {{"path", "Data/../res"}}}});
    EXPECT_EQ(test::readFile(outside), "not ours");
    EXPECT_FALSE(fs::exists(root / "game/res/phase_qa.mf"));
    EXPECT_EQ(removals(), Lines{"Removed Data/../res/phase_qa.mf: no longer part of the game"});
}

TEST_F(ObsoleteFiles, WindowsJoinsWithABackslash) {
    // Here that is a file named "default\phase_qa.mf" in resources/.
    game.write("resources/default\\phase_qa.mf", "old phase");
    // The cache key uses the same backslash spelling and is dropped with the file, which leaves
    // the cache empty.
    removeWith(phaseFiles(), Platform::Windows, "", {"resources\\default\\phase_qa.mf"});
    EXPECT_FALSE(fs::exists(game / "resources/default\\phase_qa.mf"));
    EXPECT_EQ(removals(),
              Lines{"Removed resources/default\\phase_qa.mf: no longer part of the game"});
    EXPECT_TRUE(cacheKeys().empty());
}

TEST_F(ObsoleteFiles, MacLeftoversOfTheOldClient) {
    TempDir target;
    const auto kept = target.write("engine-target/file", "the link's target");
    game.write(RUNTIME + "/bin/tool", "old runtime");
    game.write(RUNTIME + "s/keep", "a folder whose name only begins like it");
    fs::create_directory_symlink(kept.parent_path(), game / ENGINE);
    game.write("b" + SUFFIX, "a module");
    game.write("a" + SUFFIX, "another module");
    game.write("listed" + SUFFIX, "a module the manifest lists");
    fs::create_directories(game / ("dir" + SUFFIX));
    fs::create_symlink(game / ("a" + SUFFIX), game / ("link" + SUFFIX));

    json files = phaseFiles();
    files["listed" + SUFFIX] = {{"path", ""}};
    // The cache keys show how matching works: keys at or under RUNTIME go, but "RUNTIMEs/keep"
    // stays, because leftovers match whole path components, not name prefixes.
    removeWith(files, Platform::Mac, "",
               {RUNTIME, RUNTIME + "/bin/tool", RUNTIME + "/lib/x", RUNTIME + "s/keep",
                "a" + SUFFIX, "other"});

    EXPECT_FALSE(fs::exists(fs::symlink_status(game / RUNTIME)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / ENGINE)));
    // Only the link ENGINE itself is removed; the folder it points to keeps its content.
    EXPECT_EQ(test::readFile(kept), "the link's target");
    EXPECT_TRUE(fs::exists(game / (RUNTIME + "s/keep")));
    EXPECT_FALSE(fs::exists(game / ("a" + SUFFIX)));
    EXPECT_FALSE(fs::exists(game / ("b" + SUFFIX)));
    EXPECT_TRUE(fs::exists(game / ("listed" + SUFFIX)));
    // Only regular files carry the suffix rule: a folder or a link with that ending stays.
    EXPECT_TRUE(fs::is_directory(game / ("dir" + SUFFIX)));
    EXPECT_TRUE(fs::is_symlink(game / ("link" + SUFFIX)));
    // "a" is logged before "b" although it was written after it, so the suffix files are handled
    // in name order.
    EXPECT_EQ(removals(), (Lines{"Removed " + RUNTIME + ": the old module-built client's",
                                 "Removed " + ENGINE + ": the old module-built client's",
                                 "Removed a" + SUFFIX + ": the old module-built client's",
                                 "Removed b" + SUFFIX + ": the old module-built client's"}));
    EXPECT_EQ(cacheKeys(), (Lines{RUNTIME + "s/keep", "other"}));
}

TEST_F(ObsoleteFiles, MacLeftoversListedByNameOrPathStay) {
    game.write(RUNTIME + "/x", "listed by a name");
    game.write(LIBRARIES + "/y", "listed by a path");
    // A leftover stays when the manifest names something inside it, either as a key's first
    // component or as the top of a path, here "\LIBRARIES\sub".
    removeWith({{RUNTIME + "/x", json::object()}, {"y", {{"path", "\\" + LIBRARIES + "\\sub"}}}},
               Platform::Mac);
    EXPECT_TRUE(fs::exists(game / (RUNTIME + "/x")));
    EXPECT_TRUE(fs::exists(game / (LIBRARIES + "/y")));
    EXPECT_TRUE(removals().empty());
}

TEST_F(ObsoleteFiles, OldClientLeftoversOnlyForTheLiveGameOnMac) {
    game.write(RUNTIME + "/x", "runtime");
    game.write("a" + SUFFIX, "module");
    // Mac with the distributions "test" and "dev", then Windows and Linux: none of these four runs
    // removes the leftovers that Mac with an empty distribution would.
    removeWith(phaseFiles(), Platform::Mac, "test");
    removeWith(phaseFiles(), Platform::Mac, "dev");
    removeWith(phaseFiles(), Platform::Windows);
    removeWith(phaseFiles(), Platform::Linux);
    EXPECT_TRUE(fs::exists(game / (RUNTIME + "/x")));
    EXPECT_TRUE(fs::exists(game / ("a" + SUFFIX)));
    EXPECT_TRUE(removals().empty());
}

TEST(ObsoleteFileValues, FoldersAndTops) {
    // entryFolder turns backslashes into slashes and strips separators at both ends.
    EXPECT_EQ(entryFolder("\\resources\\default\\"), "resources/default");
    EXPECT_EQ(entryFolder("resources/default/"), "resources/default");
    EXPECT_EQ(entryFolder(""), "");
    // topOf returns the first non-empty component, and "" when there is none.
    EXPECT_EQ(topOf("/a/b/c"), "a");
    EXPECT_EQ(topOf("a\\b"), "a");
    EXPECT_EQ(topOf("//"), "");
    const json files = {{"a.mf", {{"path", "b"}}},  {"c.mf", {{"path", "a"}}},
                        {"d.bin", {{"path", "z"}}}, {"e.mf", {{"path", ".."}}},
                        {"f.MF", {{"path", "y"}}},  {"g.mf", json::object()},
                        {"h.mf", {{"path", "/a/"}}}};
    // Only keys ending in lowercase ".mf" that have a usable path count. d.bin, f.MF, path-less
    // g.mf and the ".." path of e.mf are left out, and "/a/" from h.mf merges with c.mf's "a".
    EXPECT_EQ(phaseFileFolders(files), (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace launcher::patcher
