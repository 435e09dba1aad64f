/*
 * Tests the helpers that find the installed launcher, the data folder, the Mac application bundle
 * and the local test build marker, and that decide whether the launcher may update itself. Each
 * helper reads an UpdaterEnvironment made by programAt, where the program path and the platform
 * are what the cases vary. The cases build real files, links and folders in a TempDir, and
 * Info.plist files are made with the property-list library in both XML and binary form. The last
 * test builds the environment from the running process, so it shows what the helpers give on the
 * Linux test host.
 */
#include "build_settings.h"
#include "launcher/globals/globals.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/ManifestFetch.h"
#include "launcher/update/UpdateLocations.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace launcher::updater {
namespace {

namespace fs = std::filesystem;
using test::LogRecorder;
using test::TempDir;

// Writes a file, making its folders.
void writeFile(const fs::path& file, std::string_view bytes) {
    // Parent folders are made first so that nested paths under the TempDir can be written in one
    // call.
    fs::create_directories(file.parent_path());
    test::writeFile(file, bytes);
}

// Only the program path and the platform matter to most location helpers.
UpdaterEnvironment programAt(const fs::path& program, Platform platform) {
    UpdaterEnvironment env;
    env.platform = platform;
    env.programPath = program.string();
    // A fixed Mac data folder, which data_dir returns for Mac whatever the program path is.
    env.macDataDir = "/mac/data";
    test::setVariables(env, {});
    return env;
}

TEST(UpdateLocations, WindowsLauncherPathAndDataFolder) {
    TempDir dir;
    // The cases: the installed name, the same name in other letter case, a browser's numbered
    // copy, a link to the real file, a path with no file, and a folder that has the launcher's
    // name.
    writeFile(dir / "install/launcher.exe", "MZ");
    writeFile(dir / "upper/Launcher.EXE", "MZ");
    writeFile(dir / "downloads/launcher (1).exe", "MZ");
    fs::create_directories(dir / "linked");
    fs::create_symlink(dir / "install/launcher.exe", dir / "linked/launcher.exe");
    fs::create_directories(dir / "folder/launcher.exe");
    const std::string install = (dir / "install").string();

    struct Case {
        fs::path program;
        std::optional<std::string> launcher;
        std::string dataDir;
    };
    // Letter case is ignored when the name is checked, but the path is returned as given; the data
    // folder is the program's folder even when no launcher is found, except that a link resolves
    // to its target's folder.
    const Case cases[] = {
        {dir / "install/launcher.exe", install + "/launcher.exe", install},
        {dir / "upper/Launcher.EXE", (dir / "upper/Launcher.EXE").string(),
         (dir / "upper").string()},
        // A browser's numbered copy is not the installed launcher.
        {dir / "downloads/launcher (1).exe", std::nullopt, (dir / "downloads").string()},
        // A link leads to the real file and its real folder.
        {dir / "linked/launcher.exe", install + "/launcher.exe", install},
        {dir / "missing/launcher.exe", std::nullopt, (dir / "missing").string()},
        {dir / "folder/launcher.exe", std::nullopt, (dir / "folder").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.string());
        const auto env = programAt(c.program, Platform::Windows);
        EXPECT_EQ(windows_launcher_path(env), c.launcher);
        EXPECT_EQ(data_dir(env), c.dataDir);
    }
}

TEST(UpdateLocations, ProgramPathIsMadeAbsoluteAgainstTheWorkingFolder) {
    TempDir dir;
    writeFile(dir / "install/launcher.exe", "MZ");
    const test::ScopedWorkingDir cwd(dir / "install");
    // A relative program path is made absolute against the working folder.
    const auto env = programAt("launcher.exe", Platform::Windows);
    EXPECT_EQ(windows_launcher_path(env), (dir / "install/launcher.exe").string());
    // "sub" does not exist, yet the ".." is still folded away, so the data folder comes out as the
    // install folder.
    const auto linux = programAt("sub/../MORVALauncher", Platform::Linux);
    EXPECT_EQ(data_dir(linux), (dir / "install").string());
}

TEST(UpdateLocations, PlatformNamesAndTheMacDataFolder) {
    EXPECT_EQ(current_platform(programAt("x", Platform::Windows)), "win64");
    EXPECT_EQ(current_platform(programAt("x", Platform::Mac)), "mac");
    // Linux has no platform name for updates unless it is a test build (see CanSelfUpdateTable).
    EXPECT_EQ(current_platform(programAt("x", Platform::Linux)), std::nullopt);
    EXPECT_EQ(data_dir(programAt("/somewhere/launcher.exe", Platform::Mac)), "/mac/data");
}

// The search goes up from the program and takes the first ".app" folder that has a Contents
// folder, so a nested bundle wins over the one around it.
TEST(UpdateLocations, TheInnermostBundleWithContentsHoldsTheProgram) {
    TempDir dir;
    const fs::path outer = dir / "Outer.app";
    const fs::path inner = outer / "Contents/Resources/Inner.app";
    writeFile(inner / "Contents/MacOS/prog", "x");
    writeFile(outer / "Contents/MacOS/prog", "x");
    // A ".app" folder without Contents is passed by on the way up.
    writeFile(outer / "Contents/Fake.app/bin/prog", "x");
    writeFile(dir / "Upper.APP/Contents/MacOS/prog", "x");
    writeFile(dir / "plain/prog", "x");

    const std::pair<fs::path, std::optional<fs::path>> cases[] = {
        {inner / "Contents/MacOS/prog", inner},
        {outer / "Contents/MacOS/prog", outer},
        {outer / "Contents/Fake.app/bin/prog", outer},
        {dir / "Upper.APP/Contents/MacOS/prog", std::nullopt},
        {dir / "plain/prog", std::nullopt},
    };
    for (const auto& [program, bundle] : cases) {
        SCOPED_TRACE(program.string());
        const auto found = mac_app_bundle(programAt(program, Platform::Mac));
        EXPECT_EQ(found, bundle ? std::optional<std::string>(bundle->string()) : std::nullopt);
    }
}

// Info.plist files in both forms, made with the property-list library.
using PlistMaker = std::function<plist_t()>;

// The dictionary takes the value it is given; CFBundleExecutable is always added so that the
// dictionary is never empty apart from the marker.
plist_t dictWith(plist_t value) {
    plist_t dict = plist_new_dict();
    if (value)
        plist_dict_set_item(dict, LOCAL_TEST_BUILD_KEY, value);
    plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string("Velmora"));
    return dict;
}

// Consumes the node: it is freed here after it has been written, and the library's output buffer
// is released with free.
std::string serialised(plist_t node, bool binary) {
    char* data = nullptr;
    std::uint32_t length = 0;
    if (binary)
        plist_to_bin(node, &data, &length);
    else
        plist_to_xml(node, &data, &length);
    std::string bytes(data, length);
    std::free(data);
    plist_free(node);
    return bytes;
}

TEST(UpdateLocations, TestBuildMarkerTruthInBothForms) {
    // The marker's truth follows its type: bool by value, numbers when not zero, text, data and
    // arrays when not empty (so the text "NO" counts as true), and a date is true.
    const std::pair<const char*, std::pair<PlistMaker, bool>> cases[] = {
        {"absent", {[] { return dictWith(nullptr); }, false}},
        {"false", {[] { return dictWith(plist_new_bool(0)); }, false}},
        {"true", {[] { return dictWith(plist_new_bool(1)); }, true}},
        {"zero", {[] { return dictWith(plist_new_uint(0)); }, false}},
        {"one", {[] { return dictWith(plist_new_uint(1)); }, true}},
        {"real zero", {[] { return dictWith(plist_new_real(0.0)); }, false}},
        {"real half", {[] { return dictWith(plist_new_real(0.5)); }, true}},
        {"empty text", {[] { return dictWith(plist_new_string("")); }, false}},
        {"text that reads no", {[] { return dictWith(plist_new_string("NO")); }, true}},
        {"empty data", {[] { return dictWith(plist_new_data("", 0)); }, false}},
        {"data", {[] { return dictWith(plist_new_data("x", 1)); }, true}},
        {"empty array", {[] { return dictWith(plist_new_array()); }, false}},
        {"date", {[] { return dictWith(plist_new_date(0, 0)); }, true}},
        // A top level that is not a dictionary marks nothing.
        {"array top level",
         {[] {
              plist_t array = plist_new_array();
              plist_array_append_item(array, plist_new_bool(1));
              return array;
          },
          false}},
    };
    TempDir dir;
    // Every case is written in both forms to the same Info.plist, replacing the last one, so each
    // check reads only its own case.
    for (const bool binary : {false, true}) {
        for (const auto& [name, c] : cases) {
            SCOPED_TRACE(std::string(name) + (binary ? " (binary)" : " (XML)"));
            writeFile(dir / "A.app/Contents/Info.plist", serialised(c.first(), binary));
            EXPECT_EQ(is_local_test_build((dir / "A.app").string()), c.second);
        }
    }
}

TEST(UpdateLocations, UnusableInfoPlistIsNotATestBuild) {
    TempDir dir;
    // XML that breaks off, plain text, a folder where the file should be, a Contents folder with
    // no file, and a bundle that does not exist all read as no marker, with no error.
    writeFile(dir / "Broken.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>");
    writeFile(dir / "Text.app/Contents/Info.plist", "MORVALocalTestBuild = YES\n");
    fs::create_directories(dir / "Folder.app/Contents/Info.plist");
    fs::create_directories(dir / "Missing.app/Contents");
    for (const char* app : {"Broken.app", "Text.app", "Folder.app", "Missing.app", "None.app"}) {
        SCOPED_TRACE(app);
        EXPECT_FALSE(is_local_test_build((dir / app).string()));
    }
}

// Windows needs a frozen build, a built-in key and the installed launcher's name; Mac needs a
// bundle that is not marked as a local test build; Linux qualifies only as a test build with a
// key, even when not frozen.
TEST(UpdateLocations, CanSelfUpdateTable) {
    TempDir dir;
    writeFile(dir / "win/launcher.exe", "MZ");
    writeFile(dir / "win/other.exe", "MZ");
    writeFile(dir / "Velmora.app/Contents/MacOS/Velmora", "x");
    writeFile(dir / "Local.app/Contents/MacOS/Velmora", "x");
    writeFile(dir / "Local.app/Contents/Info.plist",
              serialised(dictWith(plist_new_bool(1)), false));
    writeFile(dir / "linux/MORVALauncher", "x");

    struct Case {
        const char* name;
        fs::path program;
        Platform platform;
        bool frozen;
        bool testBuild;
        bool keys;
        bool expected;
    };
    const Case cases[] = {
        {"Windows, installed", dir / "win/launcher.exe", Platform::Windows, true, false, true,
         true},
        {"from sources", dir / "win/launcher.exe", Platform::Windows, false, false, true, false},
        {"no trusted key", dir / "win/launcher.exe", Platform::Windows, true, false, false, false},
        {"another name", dir / "win/other.exe", Platform::Windows, true, false, true, false},
        {"Mac bundle", dir / "Velmora.app/Contents/MacOS/Velmora", Platform::Mac, true, false, true,
         true},
        {"Mac local test build", dir / "Local.app/Contents/MacOS/Velmora", Platform::Mac, true,
         false, true, false},
        {"Mac without bundle", dir / "linux/MORVALauncher", Platform::Mac, true, false, true,
         false},
        {"Linux", dir / "linux/MORVALauncher", Platform::Linux, true, false, true, false},
        {"Linux test build", dir / "linux/MORVALauncher", Platform::Linux, false, true, true, true},
        {"Linux test build, no key", dir / "linux/MORVALauncher", Platform::Linux, false, true,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = programAt(c.program, c.platform);
        env.frozen = c.frozen;
        env.testBuild = c.testBuild;
        if (c.keys)
            env.builtInKeys = {build::UPDATE_PUBLIC_KEY};
        EXPECT_EQ(can_self_update(env), c.expected);
    }
    auto testBuild = programAt(dir / "linux/MORVALauncher", Platform::Linux);
    testBuild.testBuild = true;
    // A Linux test build acts as win64, while its data folder stays the program's folder.
    EXPECT_EQ(current_platform(testBuild), "win64");
    EXPECT_EQ(data_dir(testBuild), (dir / "linux").string());
}

TEST(UpdateLocations, TheProcessEnvironmentComesFromThisProcess) {
    // The variable is set for the whole process so the test can show that env.variable reads the
    // real environment.
    const test::ScopedEnv variable("MORVA_UPDATE_TEST_PUBLIC_KEY", "abc");
    const UpdaterEnvironment env = UpdaterEnvironment::ofProcess();
    // /proc/self/exe is the Linux link to the running binary; the test depends on running on
    // Linux.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(env.programPath, self.string());
    EXPECT_EQ(data_dir(env), self.parent_path().string());
    EXPECT_EQ(env.platform, Platform::Linux);
    EXPECT_EQ(env.frozen, IS_FROZEN);
    EXPECT_FALSE(env.testBuild);
    EXPECT_EQ(env.variable("MORVA_UPDATE_TEST_PUBLIC_KEY"), "abc");
    EXPECT_EQ(env.userAgent, HTTP_USER_AGENT);
    EXPECT_EQ(env.builtInKeys, std::vector<std::string>{build::UPDATE_PUBLIC_KEY});
    // The manifest address has a "{channel}" placeholder to be filled in with the channel name.
    EXPECT_EQ(env.manifestUrlTemplate,
              std::string("https://download.") + build::LIVE_DOMAIN + "/launcher/{channel}.json");
    // This build cannot update itself on Linux.
    EXPECT_FALSE(can_self_update(env));
    EXPECT_EQ(current_platform(env), std::nullopt);
}

}  // namespace
}  // namespace launcher::updater
