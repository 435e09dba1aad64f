// The scan that the sentinel run relies on: it must find a secret in a file,
// a text, a running process's command line and a process's environment, and
// nowhere else.
#include "tests/entry/SecretScan.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher::test::childrenOf;
using launcher::test::CommandLineSampler;
using launcher::test::SecretScan;
using launcher::test::TempDir;
using launcher::test::waitUntil;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Made at run time, so that this program's own file and command line do not
// hold them whole.
std::string sentinel(const std::string& kind) {
    return "Sentinel" + kind + std::to_string(::getpid()) + "x";
}

SecretScan scanFor() {
    return SecretScan({{"password", sentinel("Password")}, {"token", sentinel("Token")}});
}

}  // namespace

TEST(SecretScan, FindsSecretsInFilesBelowAFolderWithoutFollowingLinks) {
    const TempDir outside;
    outside.write("elsewhere.txt", "the token " + sentinel("Token"));
    const TempDir folder;
    folder.write("a/b/c/settings.ini", "[login]\npassword=" + sentinel("Password") + "\n");
    folder.write("clean.log", "nothing to see\n");
    // A binary file with the token inside.
    folder.write("game.bin", std::string("\0\1\2", 3) + sentinel("Token") + '\0');
    fs::create_directory_symlink(outside.path(), folder / "link-to-folder");
    fs::create_symlink(outside / "elsewhere.txt", folder / "link-to-file");

    SecretScan scan = scanFor();
    scan.scanFolder(folder.path());
    auto finds = scan.finds();
    std::sort(finds.begin(), finds.end());
    EXPECT_THAT(finds, ElementsAre("password in " + (folder / "a/b/c/settings.ini").string(),
                                   "token in " + (folder / "game.bin").string()));
    EXPECT_EQ(scan.placesSeen(), 3u);
}

TEST(SecretScan, AMissingFolderIsNoFindAndAPartialSecretIsNone) {
    SecretScan scan = scanFor();
    scan.scanFolder("/nonexistent/velmora-scan");
    // All of a secret but its last character.
    std::string part = sentinel("Password");
    part.pop_back();
    scan.scanText("the output", "begins " + part + " ends");
    EXPECT_THAT(scan.finds(), IsEmpty());
    scan.scanText("the output", "ends " + sentinel("Password"));
    EXPECT_THAT(scan.finds(), ElementsAre("password in the output"));
}

TEST(SecretScan, SeesACommandLineWhileTheProcessRunsAndAnEnvironment) {
    SecretScan scan = scanFor();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MORVA_PLAYCOOKIE", QString::fromStdString(sentinel("Token")));
    child.setProcessEnvironment(environment);
    // The shell holds its unused argument while its builtin read waits on
    // the standard input that this test holds: it starts no other process
    // that could carry its command line, and ends when that input closes.
    child.start("sh",
                {"-c", "read -r line; :", "sh", QString::fromStdString(sentinel("Password"))});
    ASSERT_TRUE(child.waitForStarted());
    const pid_t pid = pid_t(child.processId());
    {
        const CommandLineSampler sampler(scan);
        EXPECT_TRUE(waitUntil([&] { return !scan.finds().empty() && sampler.samples() > 0; }));
    }
    scan.scanEnvironment(pid);
    scan.scanEnvironment(::getpid());
    EXPECT_THAT(childrenOf(pid), IsEmpty());
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished());
    // Ended by the closed input, not by a signal.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);

    auto finds = scan.finds();
    finds.erase(std::unique(finds.begin(), finds.end()), finds.end());
    const std::string id = std::to_string(pid);
    EXPECT_THAT(finds, ElementsAre("password in the command line of process " + id,
                                   "token in the environment of process " + id));
}
