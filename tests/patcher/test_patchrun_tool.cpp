/*
 * Runs the patchrun tool as a child process against a local download server fixture and checks
 * what it prints, what it exits with, what it sends and what it leaves on disk. The fixture's
 * start launches the tool with a controlled environment and finish waits for it, then splits its
 * merged output into lines that the tests search for "signal ..." and ":LauncherPatcher: ..."
 * messages. Each test sets up server replies first, then calls start and finish in that order. The
 * tests expect exit codes 0 on success, 1 on a refused login, 2 on a rejected argument and 3 on
 * cancellation.
 */
#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <sstream>

#include <signal.h>
#include <unistd.h>

namespace launcher::test {
namespace {

using namespace std::chrono_literals;

struct ToolRun {
    // Stays -1 until finish copies the real exit code in.
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string output;
};

bool hasLine(const ToolRun& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

class PatchRunTool : public ::testing::Test {
protected:
    QStringList serverArguments() const {
        return {"--game-dir", QString::fromStdString(game.str()),
                "--server",   QString::fromStdString(server.host()),
                "--ca-file",  QString::fromStdString(server.caPath())};
    }
    ToolRun start(QProcess& process, const QStringList& arguments,
                  const std::optional<std::string>& tokenVariable = std::nullopt,
                  const std::vector<std::pair<QString, QString>>& more = {}) {
        // The token variable is removed first, so a token in the runner's own environment cannot
        // reach the tool; it is set only when tokenVariable is given.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove("VELMORA_PATCHRUN_TOKEN");
        if (tokenVariable)
            environment.insert("VELMORA_PATCHRUN_TOKEN", QString::fromStdString(*tokenVariable));
        for (const auto& [name, value] : more)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        // Merged channels put everything the tool writes into one stream, so hasLine finds
        // messages whichever channel carries them.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(PATCHRUN_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(60000));
        return {};
    }
    ToolRun finish(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(60000));
        ToolRun run;
        run.exitCode = process.exitCode();
        // All output is read only after the process has ended, so nothing is lost to partial
        // reads.
        run.output = process.readAll().toStdString();
        std::istringstream in(run.output);
        // Splitting on newlines yields no empty last entry for a trailing newline, so lines.back()
        // is the tool's last printed line.
        for (std::string line; std::getline(in, line);)
            run.lines.push_back(line);
        return run;
    }

    TempDir game;
    TempDir elsewhere;
    DownloadServer server;
};

TEST_F(PatchRunTool, RunsWithTheTokenFromAFileAndPrintsEverySignal) {
    const std::string content = "tool content";
    server.http().reply("/auth", 200);
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"exec": "Game", "files": {"a.bin": {"hash": ")" +
                            sha256Hex(content).substr(0, 7) + R"("}}})");
    server.serveCompressed("/linux2/a.bin", content);
    const auto tokenFile = elsewhere.write("token.txt", "secret+token\n");

    QProcess process;
    // The environment token is also set, so this run checks that the token file takes precedence.
    start(process,
          serverArguments() << "--token-file" << QString::fromStdString(tokenFile.string()),
          "ignored, the file wins");
    const ToolRun run = finish(process);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* line :
         {"signal playButtonEnabled false", "signal statusUpdate Obtaining version info...",
          "signal manifestLoaded exec=Game", "signal serverVersion Server v-unset",
          "signal statusUpdate Checking files for updates (File 1 / 1)...",
          "signal progressUpdate 100", "signal playButtonEnabled true",
          "signal patchFinished true"})
        EXPECT_TRUE(hasLine(run, line)) << line;
    // Requires patchFinished to be the final line, not merely present.
    EXPECT_EQ(run.lines.back(), "signal patchFinished true");
    EXPECT_EQ(game.read("a.bin"), content);
    ASSERT_GE(server.http().requestCount(), 1u);
    // The first request is the login: the file's trailing newline is dropped and "+" is
    // percent-encoded as "%2B".
    EXPECT_EQ(server.http().requests()[0].body, "token=secret%2Btoken");
    // The token must never be echoed in the output.
    EXPECT_EQ(run.output.find("secret"), std::string::npos);
}

TEST_F(PatchRunTool, EveryFileIsOnTheDiskBeforeItTakesItsPlace) {
    // A compressed download, a raw one, a binary patch and the hash cache:
    // each game file's ".part" and the cache's reach the disk before the
    // rename that puts them in place, and the patched file before the hash
    // cache vouches for it.
    const std::string packed = "packed content";
    const std::string raw = "raw content";
    const std::string oldWorld = pattern(30000, 1) + "old";
    const std::string newWorld = pattern(30000, 1) + "new";
    // The patch name carries the first seven hex digits of the old file's hash.
    const std::string patch = "world.bin_" + sha256Hex(oldWorld).substr(0, 7) + "_x";
    game.write("world.bin", oldWorld);
    installPatchTool(game.path());
    server.http().reply("/linux2/patcher.json", 200,
                        R"({"files": {"a.bin": {"hash": ")" + sha256Hex(packed) +
                            R"("}, "launcher.update": {"hash": ")" + sha256Hex(raw) +
                            R"("}, "world.bin": {"hash": ")" + sha256Hex(newWorld) +
                            R"(", "patches": [")" + patch + R"("]}}})");
    server.serveCompressed("/linux2/a.bin", packed);
    server.http().reply("/linux2/launcher.update", 200, raw);
    server.http().reply("/common/patches/" + patch, 200, bsdiffPatch(oldWorld, newWorld));
    const auto record = elsewhere / "record";

    QProcess process;
    // The preloaded recorder writes each fsync and rename it sees as a line in the record file.
    start(process, serverArguments(), std::nullopt,
          {{"LD_PRELOAD", SYNC_RECORDER_PATH},
           {"VELMORA_SYNC_RECORD", QString::fromStdString(record.string())}});
    const ToolRun run = finish(process);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(game.read("world.bin"), newWorld);

    std::vector<std::string> calls;
    std::istringstream in(readFile(record));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    const auto at = [&](const std::string& call) {
        // Returns calls.size() when the call is absent, so a missing rename fails the ASSERT_LT
        // below and a missing fsync fails the EXPECT_LT.
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    // The record is matched against the canonical game folder path, so the folder is canonicalized
    // here.
    const std::string folder = std::filesystem::canonical(game.path()).string() + "/";
    const std::vector<std::pair<std::string, std::string>> placed = {
        {"a.bin.part", "a.bin"},
        {"launcher.update.part", "launcher.update"},
        {"hashcache.json.part", "hashcache.json"},
    };
    const auto end = static_cast<std::ptrdiff_t>(calls.size());
    for (const auto& [part, target] : placed) {
        const auto renamed = at("rename " + folder + part + " " + folder + target);
        ASSERT_LT(renamed, end) << part;
        EXPECT_LT(at("fsync " + folder + part), renamed) << part;
    }
    // The patched file must be synced before the hash cache that lists its hash is renamed into
    // place.
    EXPECT_LT(at("fsync " + folder + "world.bin"),
              at("rename " + folder + "hashcache.json.part " + folder + "hashcache.json"));
}

TEST_F(PatchRunTool, TakesTheTokenFromTheEnvironmentAndReportsFailure) {
    // The 403 reason text should appear in the tool's error line.
    server.http().reply("/auth", 403, R"({"reason": "no access"})");
    QProcess process;
    start(process, serverArguments(), "env-token");
    const ToolRun run = finish(process);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(hasLine(run, "signal serverVersion Server N/A"));
    EXPECT_TRUE(
        hasLine(run, ":LauncherPatcher: The download server refused the login: 403 no access"));
    EXPECT_EQ(server.http().requests().at(0).body, "token=env-token");
}

TEST_F(PatchRunTool, StopsOnSigint) {
    server.http().reply("/linux2/patcher.json", 200, R"({"files": {"a.bin": {}}})");
    // The download hangs after its headers, which keeps the tool busy until the signal arrives.
    server.http().hangAfterHead("/linux2/a.bin.bz2", 200, 5000);
    QProcess process;
    start(process, serverArguments());
    // At least two requests means the tool has moved past the manifest before SIGINT is sent.
    ASSERT_TRUE(waitUntil([&] { return server.http().requestCount() >= 2; }));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const ToolRun run = finish(process);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(hasLine(run, ":LauncherPatcher: Cancelled."));
    // Cancellation must not also be reported as a failed patch.
    EXPECT_FALSE(hasLine(run, "signal patchFinished false"));
}

TEST_F(PatchRunTool, KillAfterEndsTheToolButNotItsCaller) {
    // The caller runs the tool as a plain child, in the caller's process
    // group; the caller leads a session of its own, so that a kill of that
    // group could never reach this test.
    server.http().reply("/linux2/patcher.json", 200, R"({"files": {}})");
    QProcess caller;
    caller.setProcessChannelMode(QProcess::MergedChannels);
    caller.setChildProcessModifier([] { ::setsid(); });
    // "$@" runs the tool with the arguments after "caller", which becomes $0. The echoes show the
    // tool's status and that the shell outlived the kill.
    caller.start(QStringLiteral("/bin/sh"),
                 QStringList{"-c", R"("$@"; echo "tool ended with $?"; echo caller lives on)",
                             "caller", QStringLiteral(PATCHRUN_PATH)}
                     << serverArguments() << "--kill-after"
                     << "1");
    ASSERT_TRUE(caller.waitForStarted(60000));
    const ToolRun run = finish(caller);
    EXPECT_EQ(caller.exitStatus(), QProcess::NormalExit) << run.output;
    // The shell exits with its last echo's status, so 0 shows the caller itself was not killed.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Killed right after its first signal line: 128 + SIGKILL.
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [](const std::string& line) { return line.rfind("signal ", 0) == 0; }),
              1)
        << run.output;
    EXPECT_TRUE(hasLine(run, "signal playButtonEnabled false")) << run.output;
    ASSERT_GE(run.lines.size(), 2u) << run.output;
    // 137 is 128 plus SIGKILL's number 9.
    EXPECT_EQ(run.lines[run.lines.size() - 2], "tool ended with 137");
    EXPECT_EQ(run.lines.back(), "caller lives on");
}

TEST_F(PatchRunTool, RefusesATokenOnTheCommandLine) {
    QProcess process;
    start(process, serverArguments() << "--token"
                                     << "secret");
    const ToolRun run = finish(process);
    // The tool rejects the argument before contacting the server, so the request count is zero.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(server.http().requestCount(), 0u);
}

}  // namespace
}  // namespace launcher::test
