// The clean-up after a healthy start and the splash dismissal, as tables
// over real folders, with links that must never be followed.
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateCleanup.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/InstallFixtures.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace launcher::updater {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A packaged Windows launcher 1.7.21 at <dir>/install/launcher.exe.
struct WindowsFolders {
    // Members initialise in declaration order, so dir must stay first: every path below and env
    // are built from it.
    TempDir dir;
    fs::path install = dir / "install";
    fs::path runtime = install / "Launcher";
    fs::path local = dir / "local";
    // Installer downloads live in UPDATES_DIR inside the install folder.
    fs::path downloads = install / UPDATES_DIR;
    fs::path outside = dir / "outside";  // what links point at; must stay whole
    // Starts from the shared install environment; the constructor then makes it a Windows program
    // at install/launcher.exe with LOCALAPPDATA at local.
    UpdaterEnvironment env = test::installEnvironment(dir);

    WindowsFolders() {
        dir.write("install/launcher.exe", "MZ");
        dir.write("outside/keep", "not the launcher's");
        env.platform = Platform::Windows;
        env.programPath = (install / "launcher.exe").string();
        test::setVariables(env, {{"LOCALAPPDATA", local.string()}});
    }
    // Gives each version folder a file, so removing it needs a recursive delete.
    void folder(const fs::path& path) {
        fs::create_directories(path);
        test::writeFile(path / "runtime.dll", "x");
    }
};

// Paths relative to base, so the checks do not depend on where the temporary folder lies.
std::vector<std::string> names(const std::vector<std::string>& paths, const fs::path& base) {
    std::vector<std::string> result;
    for (const auto& path : paths)
        result.push_back(fs::relative(path, base).string());
    return result;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Sorted, because directory_iterator promises no order.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path().filename().string());
    return sorted(entries);
}

TEST(UpdateCleanup, StaleVersionFoldersAndLooseFiles) {
    WindowsFolders w;
    for (const char* name : {"1.7.20", "1.6.9", "1.7", "1.7.21", "1.7.22", "1.7.21-beta", "tmp"}) {
        w.folder(w.runtime / name);
        w.folder(w.local / "MORVA-Launcher" / name);
    }
    fs::create_directory_symlink(w.outside, w.runtime / "1.7.0");
    test::writeFile(w.runtime / "morvart-old.dll", "old loose file");
    test::writeFile(w.runtime / "1.5", "a file named like a version");
    fs::create_symlink(w.outside / "keep", w.runtime / "loose-link");

    // Six results, three per root.
    const auto stale = stale_unpack_dirs(w.env);
    // The unpack root's first, each root in listing order.
    ASSERT_EQ(stale.size(), 6u);
    EXPECT_EQ(sorted(names({stale.begin(), stale.begin() + 3}, w.local)),
              (std::vector<std::string>{"MORVA-Launcher/1.6.9", "MORVA-Launcher/1.7",
                                        "MORVA-Launcher/1.7.20"}));
    EXPECT_EQ(sorted(names({stale.begin() + 3, stale.end()}, w.runtime)),
              (std::vector<std::string>{"1.6.9", "1.7", "1.7.20"}));
    EXPECT_EQ(sorted(names(stale_launcher_files(w.env), w.runtime)),
              (std::vector<std::string>{"1.5", "morvart-old.dll"}));

    // Without LOCALAPPDATA only the runtime root.
    test::setVariables(w.env, {});
    // Without LOCALAPPDATA only the runtime root's three are found.
    EXPECT_EQ(stale_unpack_dirs(w.env).size(), 3u);

    // Run from sources, or on another system: nothing.
    for (const auto& [platform, frozen] :
         {std::pair{Platform::Windows, false}, std::pair{Platform::Mac, true},
          std::pair{Platform::Linux, true}}) {
        w.env.platform = platform;
        w.env.frozen = frozen;
        EXPECT_EQ(stale_unpack_dirs(w.env), std::vector<std::string>{});
        EXPECT_EQ(stale_launcher_files(w.env), std::vector<std::string>{});
    }
}

// When the unpack root itself is a link, nothing under it is listed or removed, and the folder it
// points at keeps its contents.
TEST(UpdateCleanup, AVersionRootThatIsALinkIsLeftAlone) {
    WindowsFolders w;
    w.folder(w.outside / "1.6.9");
    fs::create_directories(w.local);
    fs::create_directory_symlink(w.outside, w.local / "MORVA-Launcher");
    EXPECT_EQ(stale_unpack_dirs(w.env), std::vector<std::string>{});
    cleanup_previous_install({}, w.env);
    EXPECT_TRUE(fs::exists(w.outside / "1.6.9" / "runtime.dll"));
}

// A full Windows clean-up removes WINDOWS_PREVIOUS, stale folders, loose files and the installer
// of the running version, and logs nothing.
TEST(UpdateCleanup, WindowsRemovesWhatTheLastInstallLeft) {
    WindowsFolders w;
    test::writeFile(w.install / WINDOWS_PREVIOUS, "the previous launcher");
    w.folder(w.runtime / "1.7.20");
    w.folder(w.runtime / "1.7.21");
    // A link inside a stale folder goes, what it points at stays.
    fs::create_directory_symlink(w.outside, w.runtime / "1.7.20" / "link");
    fs::create_directory_symlink(w.outside, w.runtime / "1.7.0");
    test::writeFile(w.runtime / "morvart-old.dll", "old");
    fs::create_directories(w.downloads);
    test::writeFile(w.downloads / "setup_1.7.21.exe", "installed");
    const test::LogRecorder log;

    cleanup_previous_install({}, w.env);

    EXPECT_FALSE(fs::exists(w.install / WINDOWS_PREVIOUS));
    // The linked 1.7.0 and the running 1.7.21 are what remain.
    EXPECT_EQ(listing(w.runtime), (std::vector<std::string>{"1.7.0", "1.7.21"}));
    EXPECT_EQ(listing(w.downloads), std::vector<std::string>{});
    EXPECT_EQ(test::readFile(w.outside / "keep"), "not the launcher's");
    EXPECT_TRUE(fs::exists(w.install / "launcher.exe"));
    EXPECT_EQ(log.text(), "");
}

// When WINDOWS_PREVIOUS cannot be deleted, the clean-up stops for this start: the stale folder and
// the old download stay, and exactly one line is logged.
TEST(UpdateCleanup, APreviousLauncherThatCannotGoEndsItForThisStart) {
    WindowsFolders w;
    // Stands for a launcher_prev.exe still in use: it cannot be deleted.
    test::writeScript(w.install / WINDOWS_PREVIOUS / "busy", "");
    w.folder(w.runtime / "1.7.20");
    fs::create_directories(w.downloads);
    test::writeFile(w.downloads / "setup_1.7.21.exe", "installed");
    const test::LogRecorder log;

    cleanup_previous_install({}, w.env);

    EXPECT_TRUE(fs::exists(w.runtime / "1.7.20"));
    EXPECT_TRUE(fs::exists(w.downloads / "setup_1.7.21.exe"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with(
        ":LauncherUpdater: Cleanup of the previous launcher failed (will retry next start): "))
        << log.text();
}

// Only files like setup_1.7.22.exe or x_1.8.dmg, newer than the running 1.7.21, stay, along with
// their .part files and the in-use file with its .part. The go list pins what fails the match: an
// upper-case extension, a suffix after it, a hyphen, a pre-release version and a bare major
// number. A folder and links go too, with link targets untouched.
TEST(UpdateCleanup, DownloadsKeepOnlyNewerInstallersAndTheOnesInUse) {
    WindowsFolders w;
    const std::vector<std::string> stay = {"setup_1.7.22.exe", "setup_1.7.22.exe.part", "x_1.8.dmg",
                                           "update", "update.part"};
    const std::vector<std::string> go = {"setup_1.7.21.exe",
                                         "setup_1.7.20.dmg.part",
                                         "notes.txt",
                                         "setup_1.7.22.EXE",
                                         "setup_1.7.22.exe.bak",
                                         "setup-1.7.22.exe",
                                         "setup_1.7.22-beta.exe",
                                         "setup_2.exe"};
    fs::create_directories(w.downloads);
    for (const auto& name : stay)
        test::writeFile(w.downloads / name, name);
    for (const auto& name : go)
        test::writeFile(w.downloads / name, name);
    w.folder(w.downloads / "sub_1.6.exe");  // a folder, even with a version in its name
    fs::create_directory_symlink(w.outside, w.downloads / "folder-link");
    fs::create_symlink(w.outside / "keep", w.downloads / "setup_1.7.20.exe");

    // "update" is the installer of the ready update, which never goes.
    cleanup_update_downloads({(w.downloads / "update").string()}, w.env);

    EXPECT_EQ(listing(w.downloads), sorted(stay));
    // outside still holds only keep, with its text intact, so no link was followed.
    EXPECT_EQ(listing(w.outside), std::vector<std::string>{"keep"});
    EXPECT_EQ(test::readFile(w.outside / "keep"), "not the launcher's");
}

// On Mac the hidden .Velmora.app.prev beside the running bundle goes without following the link
// inside it, and downloads under macDataDir/launcher-updates keep only the newer 1.7.22.
TEST(UpdateCleanup, MacRemovesThePreviousBundleAndOldDownloads) {
    TempDir dir;
    UpdaterEnvironment env = test::installEnvironment(dir);
    env.platform = Platform::Mac;
    env.macDataDir = (dir / "data").string();
    dir.write("Applications/Velmora.app/Contents/MacOS/Velmora", "new");
    dir.write("Applications/.Velmora.app.prev/Contents/MacOS/Velmora", "previous");
    dir.write("outside/keep", "x");
    fs::create_directory_symlink(dir / "outside", dir / "Applications/.Velmora.app.prev/link");
    dir.write("data/launcher-updates/Velmora_1.7.21.dmg", "installed");
    dir.write("data/launcher-updates/Velmora_1.7.22.dmg", "next");
    env.programPath = (dir / "Applications/Velmora.app/Contents/MacOS/Velmora").string();

    cleanup_previous_install({}, env);

    EXPECT_FALSE(fs::exists(dir / "Applications/.Velmora.app.prev"));
    EXPECT_TRUE(fs::exists(dir / "Applications/Velmora.app/Contents/MacOS/Velmora"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep"));
    EXPECT_EQ(listing(dir / "data/launcher-updates"),
              std::vector<std::string>{"Velmora_1.7.22.dmg"});

    // On another system only the download folder.
    env.platform = Platform::Linux;
    env.programPath = (dir / "linux/MORVALauncher").string();
    dir.write("linux/launcher_prev.exe", "not ours to remove");
    dir.write("linux/launcher-updates/setup_1.7.20.exe", "old");
    cleanup_previous_install({}, env);
    EXPECT_TRUE(fs::exists(dir / "linux/launcher_prev.exe"));
    EXPECT_EQ(listing(dir / "linux/launcher-updates"), std::vector<std::string>{});
}

// dismiss_onefile_splash deletes onefile_<parent>_splash_feedback.tmp from tempDir only for a
// frozen Windows program whose ONEFILE_PARENT_ENV is, in these rows, the plain number 4711.
// Letters, a leading space, an empty or unset value, a non-frozen program and Mac delete nothing.
TEST(UpdateCleanup, OneFileSplash) {
    struct Case {
        Platform platform;
        bool frozen;
        std::optional<std::string> parent;
        bool deleted;
    };
    const Case cases[] = {
        {Platform::Windows, true, "4711", true},        {Platform::Windows, true, "47a1", false},
        {Platform::Windows, true, "", false},           {Platform::Windows, true, " 4711", false},
        {Platform::Windows, true, std::nullopt, false}, {Platform::Windows, false, "4711", false},
        {Platform::Mac, true, "4711", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent.value_or("(unset)"));
        TempDir dir;
        UpdaterEnvironment env = test::installEnvironment(dir);
        env.platform = c.platform;
        env.frozen = c.frozen;
        test::Variables variables;
        if (c.parent)
            variables[ONEFILE_PARENT_ENV] = *c.parent;
        test::setVariables(env, variables);
        // Files for the rejected values sit alongside, so a wrong match would show as a missing
        // file in the count below.
        for (const char* name :
             {"onefile_4711_splash_feedback.tmp", "onefile_47a1_splash_feedback.tmp",
              "onefile__splash_feedback.tmp", "onefile_ 4711_splash_feedback.tmp"})
            test::writeFile(fs::path(env.tempDir) / name, "");

        dismiss_onefile_splash(env);

        EXPECT_EQ(!fs::exists(fs::path(env.tempDir) / "onefile_4711_splash_feedback.tmp"),
                  c.deleted);
        EXPECT_EQ(listing(env.tempDir).size(), c.deleted ? 3u : 4u);
    }
    // An absent file is no error.
    TempDir dir;
    UpdaterEnvironment env = test::installEnvironment(dir);
    env.platform = Platform::Windows;
    test::setVariables(env, {{ONEFILE_PARENT_ENV, "4711"}});
    const test::LogRecorder log;
    dismiss_onefile_splash(env);
    EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace launcher::updater
