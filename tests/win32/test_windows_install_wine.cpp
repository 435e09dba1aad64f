// The Windows install built for Windows and run under wine, with fakes of
// our own for the installer and the launchers: the running launcher.exe is
// renamed aside, the installer gets exactly its command line, the renames
// replace what they must, and failures put the running launcher back.
#include "FakeProgram.h"
#include "launcher/platform/FileTree.h"
#include "launcher/platform/Spawn.h"
#include "launcher/text/FsPath.h"
#include "launcher/update/WindowsInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace launcher::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as bytes. A missing or unreadable file gives an empty string, because
// nothing is copied from the unopened buffer; the wait loop in the first test relies on this.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An install folder whose name has a blank, beside the fakes' folder, with
// launcher.exe (the old fake), the installer and its plan.
class WineInstall : public ::testing::Test {
protected:
    // Each test gets a fresh root under the temp folder. It holds the install folder, whose name
    // has a blank, with the old fake as launcher.exe, and a downloads folder with the fake
    // installer. The default plans make the installer exit 0 after writing the new fake and make
    // every launcher run report healthy.
    void SetUp() override {
        const fs::path fakes = fs::path(fake::besideMe(L""));
        // The counter and the process id together keep two fixtures of one run from sharing a
        // root.
        static int count = 0;
        root =
            fs::temp_directory_path() / ("velmora wine " + std::to_string(GetCurrentProcessId()) +
                                         "-" + std::to_string(++count));
        folder = root / "Velmora Games";
        fs::create_directories(folder);
        fs::create_directories(root / "downloads");
        fs::copy_file(fakes / "fake_launcher_old.exe", launcher());
        fs::copy_file(fakes / "fake_installer.exe", installer());
        oldBytes = readAll(launcher());
        newBytes = readAll(fakes / "fake_launcher_new.exe");
        // The checks below tell the old launcher from the new one by their bytes, so identical
        // fakes would prove nothing.
        ASSERT_NE(oldBytes, newBytes);
        planInstaller(0, fakes / "fake_launcher_new.exe");
        planLauncher("healthy");
    }
    // A launcher that a test started is killed and waited for first, so that nothing still runs
    // from the root while it is removed. Removal errors are ignored.
    void TearDown() override {
        if (running.isStarted()) {
            running.kill();
            running.wait();
        }
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path launcher() const { return folder / "launcher.exe"; }
    fs::path previous() const { return folder / "launcher_prev.exe"; }
    fs::path failed() const { return folder / "launcher.exe.failed"; }
    fs::path installer() const { return root / "downloads" / "setup_1.7.22.exe"; }

    // The fake installer reads this plan: its exit code on the first line, then the file it should
    // install as launcher.exe. An empty path, as in AnInstallerThatWritesNothing, makes it install
    // nothing.
    void planInstaller(int code, const fs::path& payload) {
        fake::writeText((root / "downloads" / "installer-plan.txt").wstring(),
                        std::to_string(code) + "\n" + utf8Path(payload) + "\n");
    }
    void planLauncher(const std::string& plan) {
        fake::writeText((folder / "launcher-plan.txt").wstring(), plan);
    }
    std::string installerCommandLine() const {
        return readAll(root / "downloads" / "installer-command-line.txt");
    }

    // The settings are passed as the updater would pass them: an NSIS installer of version 1.7.22,
    // a nonce that reaches the new launcher through its environment, and a health file in the
    // install folder. That file is polled every 100 ms for up to 30 s.
    InstallResult install(bool quiet = true) {
        InstallSettings settings;
        settings.path = utf8Path(installer());
        settings.kind = "nsis";
        settings.version = "1.7.22";
        settings.quiet = quiet;
        settings.nonce = "4f1c0a9e2b7d4c3e8f6a5b4c3d2e1f00";
        settings.childEnv = platform::currentEnvironment();
        settings.childEnv.push_back("MORVA_LAUNCHER_HEALTH_NONCE=" + settings.nonce);
        settings.healthFile = utf8Path(folder / "launcher_health.json");
        settings.healthTimeout = 30s;
        settings.healthPause = 100ms;
        InstallRun run(settings);
        return install_windows(run, utf8Path(launcher()));
    }

    fs::path root;
    fs::path folder;
    std::string oldBytes;
    std::string newBytes;
    platform::ChildProcess running;  // the running launcher, when a test starts it
};

// The old launcher is started with the plan "hang", so that it keeps running while the install
// must move it aside. Its first line in launcher-runs.txt shows that it has started, and the test
// waits up to 30 s, in 20 ms steps, for that line.
TEST_F(WineInstall, HealthyInstallRenamesTheRunningLauncher) {
    planLauncher("hang");
    // start reports no error here.
    ASSERT_FALSE(running.start({utf8Path(launcher())}));
    for (auto until = std::chrono::steady_clock::now() + 30s;
         readAll(folder / "launcher-runs.txt").empty() && std::chrono::steady_clock::now() < until;)
        Sleep(20);
    ASSERT_EQ(readAll(folder / "launcher-runs.txt").rfind("1.7.21 ", 0), 0u);
    // The new launcher that the install starts will read this plan and pass its health check.
    planLauncher("healthy");

    EXPECT_EQ(install(), (InstallResult{"healthy", ""}));

    // The installer read exactly this command line: its path quoted, the
    // folder unquoted and last, blank and all.
    const std::string expected = "\"" + utf8Path(installer()) + "\" /S /D=" + utf8Path(folder);
    EXPECT_EQ(installerCommandLine(), expected);
    // The library's own builder of the command line gives the same string.
    EXPECT_EQ(installer_command_line(utf8Path(installer()), utf8Path(folder)), expected);
    // The running program went on running from launcher_prev.exe.
    EXPECT_EQ(readAll(launcher()), newBytes);
    EXPECT_EQ(readAll(previous()), oldBytes);
    // poll has no exit code to give, so the old launcher is still running.
    EXPECT_FALSE(running.poll().value().has_value());
    // The new launcher proved itself with a health check.
    const std::string runs = readAll(folder / "launcher-runs.txt");
    EXPECT_NE(runs.find("1.7.22 \"" + utf8Path(launcher()) + "\" --health-check\n"),
              std::string::npos)
        << runs;
}

// The installer exits with 3 after writing the new fake. The result is a failure, the new file
// takes the place of the earlier launcher.exe.failed, and the old launcher is back without a
// launcher_prev.exe left behind.
TEST_F(WineInstall, AFailingInstallerReplacesAnEarlierFailure) {
    fake::writeText(failed().wstring(), "an earlier failure");
    planInstaller(3, fs::path(fake::besideMe(L"fake_launcher_new.exe")));

    EXPECT_EQ(install(), (InstallResult{"failed", "installer exited with 3"}));

    EXPECT_EQ(readAll(launcher()), oldBytes);
    EXPECT_EQ(readAll(failed()), newBytes);
    EXPECT_FALSE(fs::exists(previous()));
}

// An exit code of 0 is not enough: without a new launcher.exe the install fails, and the message
// still names the code.
TEST_F(WineInstall, AnInstallerThatWritesNothing) {
    planInstaller(0, {});
    EXPECT_EQ(install(), (InstallResult{"failed", "installer exited with 0"}));
    EXPECT_EQ(readAll(launcher()), oldBytes);
    EXPECT_FALSE(fs::exists(failed()));
    EXPECT_FALSE(fs::exists(previous()));
}

// The plan "exit" makes the new launcher quit without reporting healthy, so it is moved to
// launcher.exe.failed and the old one is restored. Here quiet is false.
TEST_F(WineInstall, ANewLauncherThatFailsIsRolledBack) {
    planLauncher("exit");
    EXPECT_EQ(install(false),
              (InstallResult{"rolled_back", "launcher 1.7.22 did not start properly"}));
    EXPECT_EQ(readAll(launcher()), oldBytes);
    EXPECT_EQ(readAll(failed()), newBytes);
    EXPECT_FALSE(fs::exists(previous()));
}

// A leftover launcher_prev.exe is replaced by the launcher that was running. Then, with no
// installer present, InstallError is thrown before anything is renamed.
TEST_F(WineInstall, ALeftOverPreviousGoesAndAMissingInstallerMovesNothing) {
    fake::writeText(previous().wstring(), "left over");
    EXPECT_EQ(install(), (InstallResult{"healthy", ""}));
    EXPECT_EQ(readAll(previous()), oldBytes);

    fs::remove(installer());
    const std::string installed = readAll(launcher());
    EXPECT_THROW(install(), InstallError);
    EXPECT_EQ(readAll(launcher()), installed);
    EXPECT_EQ(readAll(previous()), oldBytes);
}

TEST(WineFileTree, RemovesATreeAndKnowsItsEntries) {
    const fs::path root =
        fs::temp_directory_path() / ("velmora tree " + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root / "a" / "b");
    fake::writeText((root / "a" / "b" / "file").wstring(), "12345");
    EXPECT_EQ(platform::entryKind(root / "a"), platform::EntryKind::Folder);
    EXPECT_EQ(platform::entryKind(root / "a" / "b" / "file"), platform::EntryKind::File);
    EXPECT_EQ(platform::entryKind(root / "none"), platform::EntryKind::Missing);
    // treeSize gives the byte total of the files, here the 5 bytes of "12345".
    EXPECT_EQ(platform::treeSize(root), 5u);
    platform::removeTree(root);
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace launcher::updater
