// The entry routine's pieces that run without a launcher process: options,
// the working-folder routines with the platform flags forced, and what
// loading the module does.
#include "MORVALauncher/EntryRoutine.h"
#include "launcher/update/UpdateLocations.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using launcher::Platform;
using launcher::entry::WorkingFolder;
using launcher::test::ScopedWorkingDir;
using launcher::test::TempDir;

// hasOption skips the first argument and matches only an argument equal to the option byte for
// byte. A prefix, a suffix, a space, another case or a joined pair does not match, and a repeated
// option still counts.
TEST(EntryOptions, CountOnlyAsWholeArgumentsAfterTheFirst) {
    struct Case {
        std::vector<std::string> args;
        bool found;
    };
    const std::string option = "--health-check";
    const Case cases[] = {
        {{"/opt/launcher", "--health-check"}, true},
        {{"/opt/launcher", "--dev", "--health-check"}, true},
        {{"/opt/launcher", "--health-check", "--health-check"}, true},
        {{"--health-check"}, false},
        {{"--health-check", "--dev"}, false},
        {{}, false},
        {{"/opt/launcher"}, false},
        {{"/opt/launcher", "--health-check=1"}, false},
        {{"/opt/launcher", "--health-checks"}, false},
        {{"/opt/launcher", " --health-check"}, false},
        {{"/opt/launcher", "--HEALTH-CHECK"}, false},
        {{"/opt/launcher", "-health-check"}, false},
        {{"/opt/launcher", "--health-check --dev"}, false},
    };
    for (const Case& c : cases) {
        // Brackets around each argument let a failure message show leading spaces and an empty
        // list, as in [/opt/launcher][ --health-check].
        std::string shown;
        for (const auto& a : c.args)
            shown += "[" + a + "]";
        EXPECT_EQ(launcher::entry::hasOption(c.args, option), c.found) << shown;
    }
}

// Only a packaged Windows build moves into its install folder; Mac always uses its game folder and
// Linux never moves.
TEST(EntryWorkingFolder, RuleByPlatformAndPackaging) {
    EXPECT_EQ(launcher::entry::workingFolderRule(Platform::Mac, true), WorkingFolder::MacGameDir);
    EXPECT_EQ(launcher::entry::workingFolderRule(Platform::Mac, false), WorkingFolder::MacGameDir);
    EXPECT_EQ(launcher::entry::workingFolderRule(Platform::Windows, true),
              WorkingFolder::WindowsInstallDir);
    // An unpackaged build leaves the working folder where the process started.
    EXPECT_EQ(launcher::entry::workingFolderRule(Platform::Windows, false),
              WorkingFolder::Unchanged);
    EXPECT_EQ(launcher::entry::workingFolderRule(Platform::Linux, true), WorkingFolder::Unchanged);
    EXPECT_EQ(launcher::entry::workingFolderRule(Platform::Linux, false), WorkingFolder::Unchanged);
}

TEST(EntryWorkingFolder, MacGameFolderIsMadeWithItsParentsAndEntered) {
    const TempDir temp;
    const ScopedWorkingDir start(temp.path());
    const fs::path data = temp / "Library/Application Support/Velmora";
    // The first argument is the game folder and the second the data folder that holds it. No part
    // of either exists yet, so every parent has to be made.
    launcher::entry::useMacGameDir(data / "Game", data);
    EXPECT_TRUE(fs::is_directory(data / "Game"));
    EXPECT_EQ(fs::current_path(), fs::canonical(data / "Game"));

    // An existing folder is reused.
    temp.write("Library/Application Support/Velmora/Game/hashcache.json", "{}");
    // Going back to the temporary folder first means the second call must enter the game folder
    // again, rather than passing because it is already there.
    const ScopedWorkingDir back(temp.path());
    launcher::entry::useMacGameDir(data / "Game", data);
    EXPECT_EQ(fs::current_path(), fs::canonical(data / "Game"));
    EXPECT_EQ(temp.read("Library/Application Support/Velmora/Game/hashcache.json"), "{}");
}

TEST(EntryWorkingFolder, MacDiskImagesInTheDataFolderAreRemoved) {
    const TempDir temp;
    const ScopedWorkingDir start(temp.path());
    const fs::path data = temp / "data";
    // Expected to be removed: files directly in the data folder ending in lowercase .dmg or
    // .dmg.part. Expected to stay: another case, another ending, another kind of file and a disk
    // image inside Game.
    for (const char* name : {"Velmora.dmg", "Velmora-1.7.22.dmg.part", "keep.DMG", "keep.dmg.bak",
                             "keep.txt", "Game/inner.dmg"})
        temp.write(std::string("data/") + name, "x");
    fs::create_directories(data / "folder.dmg");
    fs::create_symlink(temp / "nowhere", data / "dangling.dmg");

    launcher::entry::useMacGameDir(data / "Game", data);

    EXPECT_FALSE(fs::exists(data / "Velmora.dmg"));
    EXPECT_FALSE(fs::exists(data / "Velmora-1.7.22.dmg.part"));
    // The check uses is_symlink, not exists: exists follows the link and is false for a dangling
    // one even when the link stayed.
    EXPECT_FALSE(fs::is_symlink(data / "dangling.dmg"));
    for (const char* name : {"keep.DMG", "keep.dmg.bak", "keep.txt", "Game/inner.dmg"})
        EXPECT_TRUE(fs::exists(data / name)) << name;
    // A folder of such a name stays, and the start goes on.
    EXPECT_TRUE(fs::is_directory(data / "folder.dmg"));
    EXPECT_EQ(fs::current_path(), fs::canonical(data / "Game"));
}

TEST(EntryWorkingFolder, MacGameFolderThatCannotBeMadeIsAnError) {
    const TempDir temp;
    const ScopedWorkingDir start(temp.path());
    // A file standing where the data folder belongs makes creating the folders fail.
    temp.write("data", "a file where the data folder belongs");
    EXPECT_THROW(launcher::entry::useMacGameDir(temp / "data/Game", temp / "data"),
                 fs::filesystem_error);
    // The throw comes before any change of working folder, so the process stays where it started.
    EXPECT_EQ(fs::current_path(), fs::canonical(temp.path()));
}

TEST(EntryWorkingFolder, WindowsInstallFolderIsTheProgramsFolderWithLinksResolved) {
    const TempDir temp;
    temp.write("Velmora/launcher.exe", "MZ");
    fs::create_directories(temp / "elsewhere");
    fs::create_directory_symlink(temp / "Velmora", temp / "Shortcut");
    fs::create_symlink(temp / "Velmora/launcher.exe", temp / "elsewhere/launcher.exe");
    // canonical resolves the temporary root as well, so the comparison still holds when that root
    // lies under a link.
    const fs::path installed = fs::canonical(temp / "Velmora");

    struct Case {
        const char* name;
        fs::path program;
    };
    const Case cases[] = {
        {"absolute", temp / "Velmora/launcher.exe"},
        {"relative to where it started", "../Velmora/launcher.exe"},
        {"through a linked folder", temp / "Shortcut/launcher.exe"},
        {"through a linked program", temp / "elsewhere/launcher.exe"},
        {"with dots", temp / "elsewhere/../Velmora/./launcher.exe"},
    };
    // Each case starts in elsewhere, so a relative program path resolves from there.
    // elsewhere/launcher.exe is a link that must be followed to the real program.
    for (const Case& c : cases) {
        // Each pass starts in elsewhere again, since the previous call moved into the install
        // folder.
        const ScopedWorkingDir start(temp / "elsewhere");
        launcher::entry::useWindowsInstallDir(c.program.string());
        EXPECT_EQ(fs::current_path(), installed) << c.name;
    }
}

TEST(EntryModuleLoad, SetsTheVariablesForChildProcesses) {
    // This program carries the entry routine, so they were set at its start.
    EXPECT_STREQ(std::getenv(launcher::entry::NO_COMPILED_CACHES_ENV), "1");
    EXPECT_STREQ(std::getenv(launcher::entry::DOWNLOAD_LOCATION_ENV), "./");
}

// The early manifest fetch is the self-update's: a launcher that can update
// itself starts it, unless it only runs its health check, which fetches
// nothing.
TEST(EntryCoreOptions, TheEarlyFetchOnlyForALauncherThatUpdatesItselfAndRuns) {
    struct Case {
        std::vector<std::string> args;
        bool testBuild;
        bool fetches;
    };
    const Case cases[] = {
        {{"MORVALauncher"}, true, true},
        {{"MORVALauncher", "--health-check"}, true, false},
        {{"MORVALauncher"}, false, false},
        {{"MORVALauncher", "--health-check"}, false, false},
    };
    for (const Case& c : cases) {
        // Each case starts from the process's own updater environment and changes only the
        // test-build flag.
        launcher::UpdaterEnvironment environment = launcher::UpdaterEnvironment::ofProcess();
        environment.testBuild = c.testBuild;
        launcher::setUpdaterEnvironmentForTesting(environment);
        // This checks that the flag took effect before coreOptions is judged: in these cases
        // can_self_update follows testBuild.
        ASSERT_EQ(launcher::updater::can_self_update(), c.testBuild);
        // The option holds a function only when a fetch would be started; bool() tests whether it
        // is set.
        EXPECT_EQ(bool(launcher::entry::coreOptions(c.args).startEarlyManifestFetch), c.fetches)
            << testing::PrintToString(c.args) << (c.testBuild ? " of the test build" : "");
    }
}
