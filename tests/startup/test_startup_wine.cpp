// launcher.exe under wine64, as a player's system runs it: an install
// folder with Launcher\<version> beside the program, started from another
// folder, with and without a console. A stand-in entry module records what
// main sees. Wine runs without a display, so a message box fails at once
// instead of waiting; wine reports that attempt on its standard error,
// which is how these tests see whether a box was shown.
#include "build_settings.h"
#include "tests/startup/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using launcher::test::ChildOptions;
using launcher::test::ChildResult;
using launcher::test::environmentWith;
using launcher::test::readFile;
using launcher::test::runChild;
using launcher::test::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path WINDOWS_BUILD = WINDOWS_BUILD_DIR;

fs::path built(const char* relative) {
    return WINDOWS_BUILD / relative;
}

// The path by which Windows programs under wine see a file of this system.
std::string windowsPath(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// An install folder as the installer leaves it, and another folder to start from.
class Install {
public:
    Install() {
        fs::create_directories(versioned());
        fs::create_directories(elsewhere());
        fs::copy_file(built("startup/launcher.exe"), program());
        fs::copy_file(built("runtime/morvart.dll"), versioned() / "morvart.dll");
        fs::copy_file(built("tests/startup/standin/MORVALauncher.dll"),
                      versioned() / "MORVALauncher.dll");
    }
    fs::path folder() const { return m_dir / "install"; }
    fs::path program() const { return folder() / "launcher.exe"; }
    fs::path versioned() const { return folder() / "Launcher" / launcher::build::LAUNCHER_VERSION; }
    fs::path elsewhere() const { return m_dir / "elsewhere"; }
    fs::path stderrLog() const { return folder() / "logs/launcher-stderr.log"; }

    void write(const std::string& relative, const std::string& bytes) const {
        m_dir.write("install/" + relative, bytes);
    }
    // What the stand-in entry module recorded, or nothing when it did not run.
    std::string record() const {
        const fs::path file = folder() / "entry-record.txt";
        return fs::exists(file) ? readFile(file) : std::string();
    }
    std::string expectedRecord() const {
        return "cwd=" + windowsPath(folder()) + "\narg=" + windowsPath(program()) +
               "\narg=--dev\narg=a b\n";
    }

private:
    TempDir m_dir;
};

struct WineRun {
    ChildResult child;
    bool boxShown() const { return child.err.find("nodrv_CreateWindow") != std::string::npos; }
};

WineRun runWine(std::vector<std::string> arguments, const fs::path& workingDir) {
    ChildOptions options;
    // Without address randomisation, as every wine64 of the tests.
    options.argv = {SETARCH, "-R", WINE64};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDir = workingDir;
    // Wine's error lines stay in (a missing DLL, an unreachable server): the
    // checks print the error stream.
    options.environment =
        environmentWith({"DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX", "WINEDEBUG",
                         "WINEDLLOVERRIDES", "WINELOADER", "WINEDLLPATH", "WINEARCH", "WINESERVER"},
                        {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all,err+all",
                         "WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d"});
    options.timeout = std::chrono::seconds(90);
    WineRun run{runChild(options)};
    EXPECT_FALSE(run.child.timedOut) << run.child.err;
    return run;
}

// From a console: wine's own standard streams become the program's.
WineRun runWithConsole(const Install& install) {
    return runWine({install.program().string(), "--dev", "a b"}, install.elsewhere());
}

// As Explorer starts it: no standard handles at all. The program is named
// by a path with a detour, which main must not see.
WineRun runWithoutConsole(const Install& install) {
    const std::string program = windowsPath(install.folder()) + "\\..\\install\\launcher.exe";
    return runWine(
        {built("tests/startup/run_without_console.exe").string(), program, "--dev", "a b"},
        install.elsewhere());
}

// Takes the stub icuuc.dll out of the prefix's system folder for a while.
class HiddenSystemIcu {
public:
    HiddenSystemIcu() { fs::rename(m_file, m_hidden); }
    ~HiddenSystemIcu() {
        std::error_code ignored;
        fs::rename(m_hidden, m_file, ignored);
    }
    HiddenSystemIcu(const HiddenSystemIcu&) = delete;
    HiddenSystemIcu& operator=(const HiddenSystemIcu&) = delete;

private:
    fs::path m_file = fs::path(WINE_PREFIX) / "drive_c/windows/system32/icuuc.dll";
    fs::path m_hidden = fs::path(WINE_PREFIX) / "drive_c/windows/system32/icuuc.dll.hidden";
};

}  // namespace

TEST(StartupUnderWine, WithAConsoleMainGetsTheArgumentsInTheProgramFolder) {
    const Install install;
    install.write("entry-exit-code.txt", "7");

    const WineRun run = runWithConsole(install);

    EXPECT_EQ(run.child.exitCode, 7) << run.child.err;
    EXPECT_EQ(install.record(), install.expectedRecord());
    // The C runtime writes text with Windows line ends.
    EXPECT_EQ(run.child.out, "standin: output\r\n");
    EXPECT_NE(run.child.err.find("standin: error report\r\n"), std::string::npos) << run.child.err;
    EXPECT_FALSE(run.boxShown());
    EXPECT_FALSE(fs::exists(install.folder() / "logs"));
}

TEST(StartupUnderWine, WithoutAConsoleStandardErrorIsAppendedToTheLog) {
    const Install install;
    install.write("entry-exit-code.txt", "5");
    install.write("logs/launcher-stderr.log", "earlier run\n");

    const WineRun run = runWithoutConsole(install);

    EXPECT_EQ(run.child.exitCode, 5) << run.child.err;
    EXPECT_EQ(install.record(), install.expectedRecord());
    EXPECT_EQ(readFile(install.stderrLog()), "earlier run\nstandin: error report\r\n");
    EXPECT_FALSE(run.boxShown());
}

TEST(StartupUnderWine, FailuresBeforeMainShowTheBoxAndExitWithOne) {
    struct Case {
        const char* name;
        std::function<void(const Install&)> arrange;
    };
    const std::vector<Case> cases = {
        {"runtime library missing, another version present",
         [](const Install& install) {
             fs::remove(install.versioned() / "morvart.dll");
             fs::create_directories(install.folder() / "Launcher/0.0.1");
             fs::copy_file(built("runtime/morvart.dll"),
                           install.folder() / "Launcher/0.0.1/morvart.dll");
         }},
        {"runtime library that is no runtime",
         [](const Install& install) {
             fs::copy_file(built("tests/startup/icuuc.dll"), install.versioned() / "morvart.dll",
                           fs::copy_options::overwrite_existing);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Install install;
        c.arrange(install);
        const WineRun run = runWithConsole(install);
        EXPECT_EQ(run.child.exitCode, 1) << run.child.err;
        EXPECT_TRUE(run.boxShown()) << run.child.err;
        EXPECT_EQ(install.record(), "");
    }
}

TEST(StartupUnderWine, WithoutIcuInTheSystemFolderTheLauncherRefusesToRun) {
    const Install install;
    // Beside the program does not count.
    fs::copy_file(built("tests/startup/icuuc.dll"), install.folder() / "icuuc.dll");
    const HiddenSystemIcu hidden;

    const WineRun run = runWithConsole(install);

    EXPECT_EQ(run.child.exitCode, 1) << run.child.err;
    EXPECT_TRUE(run.boxShown()) << run.child.err;
    EXPECT_EQ(install.record(), "");
}

TEST(StartupUnderWine, FailingEntryModuleExitsWithOneWithoutABox) {
    struct Case {
        const char* name;
        std::function<void(const Install&)> arrange;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"entry module missing",
         [](const Install& install) { fs::remove(install.versioned() / "MORVALauncher.dll"); },
         "morvart: no module named MORVALauncher on the module search path:\r\n"},
        {"entry module without main",
         [](const Install& install) {
             fs::copy_file(built("tests/startup/standin_nomain/MORVALauncher.dll"),
                           install.versioned() / "MORVALauncher.dll",
                           fs::copy_options::overwrite_existing);
         },
         "has no main\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Install install;
        c.arrange(install);
        install.write("logs/launcher-stderr.log", "earlier run\n");

        const WineRun run = runWithoutConsole(install);

        EXPECT_EQ(run.child.exitCode, 1) << run.child.err;
        EXPECT_FALSE(run.boxShown()) << run.child.err;
        const std::string log = readFile(install.stderrLog());
        EXPECT_TRUE(log.starts_with("earlier run\nmorvart: ")) << log;
        EXPECT_NE(log.find(c.report), std::string::npos) << log;
    }
}
