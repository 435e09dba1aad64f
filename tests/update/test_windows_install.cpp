// The Windows install run here: the updater environment says Windows, and
// scripts stand in for launcher.exe, the installer and the new launcher.
#include "launcher/platform/UpdateLock.h"
#include "launcher/update/UpdateInstallThread.h"
#include "launcher/update/WindowsInstall.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/InstallFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::Behaviour;
using test::readFile;
using test::WindowsSetup;
using updater::InstallResult;

using Installed = test::InstallRecord;

// Every full install in these tests goes through this helper, so each one runs the installer kind
// "nsis" against the fixture's environment; quiet is passed on as is, and
// QuietInstallStartsAHealthCheck shows that it makes the new launcher start with "--health-check".
Installed install(WindowsSetup& setup, bool quiet = false) {
    return test::runInstall(setup.env, setup.installer, "nsis", quiet);
}

// The end state of a good install: launcher.exe holds the new bytes, the running launcher's bytes
// move to the previous file, no failed file exists, and the installer gets "/S" then "/D=" with
// the install folder.
TEST(WindowsInstall, HealthyNewLauncherTakesOver) {
    WindowsSetup setup;
    const Installed installed = install(setup);

    EXPECT_EQ(installed.result, (InstallResult{"healthy", ""}));
    EXPECT_EQ(readFile(setup.launcher), setup.newBytes);
    EXPECT_EQ(readFile(setup.previous()), setup.oldBytes);
    EXPECT_FALSE(fs::exists(setup.failed()));
    EXPECT_EQ(setup.installerArgs(),
              (std::vector<std::string>{"/S", "/D=" + setup.installDir.string()}));

    // The new launcher: no arguments, the install folder, a session of its
    // own, nothing of the running launcher's streams.
    const auto runs = test::readRuns(setup.runs);
    // Asserted rather than expected so that the runs[0] reads below never index an empty list.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{});
    EXPECT_EQ(runs[0].cwd, setup.installDir.string());
    // A session id equal to the process id means the new launcher leads a session of its own.
    EXPECT_EQ(runs[0].session, runs[0].pid);
    // All three standard streams point at /dev/null, so the new launcher holds none of the running
    // launcher's streams.
    EXPECT_EQ(runs[0].in, "/dev/null");
    EXPECT_EQ(runs[0].out, "/dev/null");
    EXPECT_EQ(runs[0].err, "/dev/null");
    // Still running after install() returned: the new launcher stays up to take over, unlike the
    // quiet health check, which ends.
    EXPECT_FALSE(test::processGone(runs[0].pid));  // it takes over

    EXPECT_EQ(installed.statuses, (std::vector<std::string>{"Installing launcher 1.7.22...",
                                                            "Starting launcher 1.7.22..."}));
    // Asserted first because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(installed.progress.empty());
    // Progress starts at 5, never goes down, passes 80 and ends at 100; the failing installers
    // below stop at 80.
    EXPECT_EQ(installed.progress.front(), 5);
    EXPECT_TRUE(std::is_sorted(installed.progress.begin(), installed.progress.end()));
    EXPECT_NE(std::find(installed.progress.begin(), installed.progress.end(), 80),
              installed.progress.end());
    EXPECT_EQ(installed.progress.back(), 100);
    // A healthy install writes nothing to the log.
    EXPECT_EQ(installed.log, "");
    // The install released the update lock when it finished.
    EXPECT_TRUE(test::lockIsFree());
}

TEST(WindowsInstall, QuietInstallStartsAHealthCheck) {
    WindowsSetup setup;
    const Installed installed = install(setup, true);

    EXPECT_EQ(installed.result, (InstallResult{"healthy", ""}));
    const auto runs = test::readRuns(setup.runs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{"--health-check"});
    // waitUntilGone succeeding shows the health-check run ended by itself.
    EXPECT_TRUE(test::waitUntilGone(runs[0].pid));  // it proved that it starts and ended
    EXPECT_EQ(readFile(setup.launcher), setup.newBytes);
    EXPECT_EQ(readFile(setup.previous()), setup.oldBytes);
}

TEST(WindowsInstall, InstallFolderWithBlanksAndALeftOverPrevious) {
    WindowsSetup setup("Velmora Games/the launcher");
    // The earlier previous file is overwritten with the running launcher's bytes and does not
    // block the move.
    test::writeFile(setup.previous(), "left over from an earlier install");
    const Installed installed = install(setup);

    EXPECT_EQ(installed.result, (InstallResult{"healthy", ""}));
    // The folder is one argument, unquoted, last.
    EXPECT_EQ(setup.installerArgs(),
              (std::vector<std::string>{"/S", "/D=" + setup.installDir.string()}));
    EXPECT_EQ(readFile(setup.previous()), setup.oldBytes);
}

// The installer path is wrapped in quotes and the folder follows "/D=" unquoted, even with blanks;
// the third case pins a path holding a quote and a folder ending in a backslash, both copied as
// they are.
TEST(WindowsInstall, InstallerCommandLine) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {R"(C:\Games\Velmora\launcher-updates\setup_1.7.22.exe)", R"(C:\Games\Velmora)",
         R"("C:\Games\Velmora\launcher-updates\setup_1.7.22.exe" /S /D=C:\Games\Velmora)"},
        {R"(C:\Program Files\Velmora\launcher-updates\setup.exe)", R"(C:\Program Files\Velmora)",
         R"("C:\Program Files\Velmora\launcher-updates\setup.exe" /S /D=C:\Program Files\Velmora)"},
        {R"(D:\a "b\setup.exe)", R"(D:\x\)", R"("D:\a "b\setup.exe" /S /D=D:\x\)"},
    };
    for (const auto& [installer, folder, line] : cases)
        EXPECT_EQ(updater::installer_command_line(installer, folder), line);
}

TEST(WindowsInstall, FailingInstallersPutTheRunningLauncherBack) {
    struct Case {
        const char* name;
        int code;
        // Whether the fake installer copies its payload to launcher.exe before it exits.
        bool writes;
        std::string earlierFailed;  // a launcher.exe.failed from before
        std::string message;
        bool failedIsNew;  // launcher.exe.failed afterwards holds the new launcher
    };
    // An installer that wrote a new launcher.exe leaves it as launcher.exe.failed, replacing any
    // earlier one; one that wrote nothing leaves an earlier failed file as it is and makes none.
    // Exit 0 still fails when no launcher.exe was written.
    const Case cases[] = {
        {"exit 3 after writing", 3, true, "", "installer exited with 3", true},
        {"exit 3 after writing, replacing an earlier failure", 3, true, "first failure",
         "installer exited with 3", true},
        {"exit 0 without launcher.exe", 0, false, "", "installer exited with 0", false},
        {"exit 2 without launcher.exe, an earlier failure stays", 2, false, "first failure",
         "installer exited with 2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowsSetup setup;
        setup.setInstaller(c.code, c.writes);
        // An empty earlierFailed means no failed file exists before the install.
        if (!c.earlierFailed.empty())
            test::writeFile(setup.failed(), c.earlierFailed);

        const Installed installed = install(setup);

        EXPECT_EQ(installed.result, (InstallResult{"failed", c.message}));
        // In every case the running launcher's bytes are back in launcher.exe and the previous
        // file is gone, so the move aside was undone.
        EXPECT_EQ(readFile(setup.launcher), setup.oldBytes);
        EXPECT_FALSE(fs::exists(setup.previous()));
        if (c.failedIsNew)
            EXPECT_EQ(readFile(setup.failed()), setup.newBytes);
        else if (!c.earlierFailed.empty())
            EXPECT_EQ(readFile(setup.failed()), c.earlierFailed);
        else
            EXPECT_FALSE(fs::exists(setup.failed()));
        EXPECT_TRUE(test::readRuns(setup.runs).empty());  // no new launcher started
        // Progress stops at 80 when the installer fails, short of the 100 of a healthy install.
        EXPECT_EQ(installed.progress.back(), 80);
    }
}

TEST(WindowsInstall, AnInstallerThatIsMissingOrChangedRenamesNothing) {
    {
        SCOPED_TRACE("changed after the download");
        WindowsSetup setup;
        // Size and hash are read before the installer gains a "#" byte, so the file on disk no
        // longer matches either.
        const qint64 size = setup.installerSize();
        const QString sha256 = setup.installerSha256();
        test::writeFile(setup.installer, readFile(setup.installer) + "#");
        test::processLockFile();
        const test::LogRecorder log;
        // The thread gets the expected size and SHA-256 directly, and install() checks the file
        // against them before anything is renamed.
        UpdateInstallThread thread(QString::fromStdString(setup.installer.string()), "nsis",
                                   "1.7.22", size, sha256, false, setup.env);
        const auto result = thread.install();
        const std::string message = "the installer '" + setup.installer.string() +
                                    "' does not match the size and SHA-256 of launcher 1.7.22";
        EXPECT_EQ(result, (InstallResult{"failed", message}));
        EXPECT_EQ(log.text(), ":LauncherUpdater: Install failed: " + message + "\n");
        EXPECT_EQ(readFile(setup.launcher), setup.oldBytes);
        EXPECT_FALSE(fs::exists(setup.previous()));
        // No recorded installer arguments: the installer never ran.
        EXPECT_EQ(setup.installerArgs(), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("missing, for the install itself");
        WindowsSetup setup;
        fs::remove(setup.installer);
        // Only path and version are set; the install fails on the missing file before it uses
        // anything else.
        updater::InstallSettings settings;
        settings.path = setup.installer.string();
        settings.version = "1.7.22";
        updater::InstallRun run(settings);
        // install_windows throws instead of returning a result. Afterwards launcher.exe is
        // unchanged, no previous file exists and progress is still 0, so the failure came before
        // the first rename and the first progress report.
        EXPECT_THROW(updater::install_windows(run, setup.launcher.string()), updater::InstallError);
        EXPECT_EQ(readFile(setup.launcher), setup.oldBytes);
        EXPECT_FALSE(fs::exists(setup.previous()));
        EXPECT_EQ(run.progress(), 0);
    }
}

// Errors after launcher.exe has been moved aside put it back.
TEST(WindowsInstall, ErrorsAfterTheMovePutTheRunningLauncherBack) {
    {
        SCOPED_TRACE("the installer cannot be started");
        WindowsSetup setup;
        // Leaving only read and write permission makes starting the installer fail with
        // "Permission denied" after launcher.exe has been moved aside.
        fs::permissions(setup.installer, fs::perms::owner_read | fs::perms::owner_write);
        const Installed installed = install(setup);
        EXPECT_EQ(installed.result.outcome, "failed");
        EXPECT_EQ(installed.result.message,
                  "could not start '" + setup.installer.string() + "': Permission denied");
        EXPECT_EQ(readFile(setup.launcher), setup.oldBytes);
        EXPECT_FALSE(fs::exists(setup.previous()));
        // No failed file, because the installer never ran and wrote no new launcher.
        EXPECT_FALSE(fs::exists(setup.failed()));
    }
    {
        SCOPED_TRACE("the new launcher cannot be started");
        WindowsSetup setup;
        // The payload that the installer copies loses its execute permission, so the install
        // itself succeeds but the new launcher.exe cannot be started.
        fs::permissions(setup.dir / "payload" / "launcher.exe",
                        fs::perms::owner_read | fs::perms::owner_write);
        const Installed installed = install(setup);
        EXPECT_EQ(installed.result.outcome, "failed");
        EXPECT_EQ(installed.result.message, "could not start the new launcher '" +
                                                setup.launcher.string() + "': Permission denied");
        EXPECT_EQ(readFile(setup.launcher), setup.oldBytes);
        // The new launcher that would not start is kept as the failed file while the old one
        // returns to launcher.exe.
        EXPECT_EQ(readFile(setup.failed()), setup.newBytes);
        EXPECT_FALSE(fs::exists(setup.previous()));
        EXPECT_EQ(installed.log,
                  ":LauncherUpdater: Install failed: " + installed.result.message + "\n");
    }
}

TEST(WindowsInstall, ALauncherNotRunFromLauncherExeFails) {
    WindowsSetup setup;
    // A program path other than launcher.exe in the install folder is refused before anything is
    // renamed; the copy must exist on disk for the test to reach that check.
    setup.env.programPath = (setup.installDir / "launcher (1).exe").string();
    test::writeFile(setup.env.programPath, "a copy");
    const Installed installed = install(setup);
    EXPECT_EQ(
        installed.result,
        (InstallResult{"failed", "this launcher does not run from an installed launcher.exe"}));
    EXPECT_EQ(readFile(setup.launcher), setup.oldBytes);
}

}  // namespace
}  // namespace launcher
