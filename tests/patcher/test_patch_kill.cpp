// A patch run killed with SIGKILL at many points of its work: whatever the
// moment, every game file is either its old version or its new, verified
// one, the hash cache still parses, at most one temporary ".part" file per
// game file is left, and the next run finishes the job.

#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

struct GameFile {
    std::optional<std::string> before;  // nothing: missing before the run
    std::string after;
};

class KilledRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string common = pattern(60000, 9);
        files["big.bin"] = {std::nullopt, pattern(6 * 1024 * 1024, 1)};
        files["p1.bin"] = {common + "first old", common + "first new!"};
        files["p2.bin"] = {common + "second old", common + "second new"};
        files["d1.bin"] = {"d1 old", pattern(300000, 2)};
        files["data/d2.bin"] = {std::nullopt, pattern(100000, 3)};
        files["same.bin"] = {"unchanged", "unchanged"};
        files["launcher.update"] = {"old update", "new update"};

        json manifest = {{"server-version", "5"}, {"files", json::object()}};
        for (const auto& [path, file] : files) {
            const auto slash = path.rfind('/');
            json entry = {{"hash", sha256Hex(file.after)}};
            if (slash != std::string::npos)
                entry["path"] = path.substr(0, slash);
            if (path == "p1.bin" || path == "p2.bin") {
                const std::string name = path + "_" + sha256Hex(*file.before).substr(0, 7) + "_new";
                entry["patches"] = json::array({name});
                server.http().reply("/common/patches/" + name, 200,
                                    bsdiffPatch(*file.before, file.after));
            }
            manifest["files"][path.substr(slash == std::string::npos ? 0 : slash + 1)] = entry;
            if (path == "launcher.update") {
                server.http().reply("/linux2/launcher.update", 200, file.after);
            } else if (path == "big.bin") {
                // Slow enough to be caught in the middle of the download.
                const std::string packed = bz2(file.after);
                std::vector<std::string> chunks;
                for (std::size_t at = 0; at < packed.size(); at += packed.size() / 6 + 1)
                    chunks.push_back(packed.substr(at, packed.size() / 6 + 1));
                server.http().streamSlowly("/linux2/big.bin.bz2", chunks, 15ms);
            } else {
                server.serveCompressed("/linux2/" + path, file.after);
            }
        }
        server.http().reply("/linux2/patcher.json", 200, manifest.dump());
    }

    // A game folder as it was before the update, with the patch tool.
    void prepare(const fs::path& game) const {
        for (const auto& [path, file] : files) {
            if (file.before)
                writeFileIn(game, path, *file.before);
        }
        installPatchTool(game);
    }
    static void writeFileIn(const fs::path& game, const std::string& path,
                            const std::string& content) {
        fs::create_directories((game / path).parent_path());
        writeFile(game / path, content);
    }

    static constexpr int NEVER = std::numeric_limits<int>::max();

    // A run's lines without the progress of a download, whose number depends
    // on how long the download takes.
    static std::vector<std::string> timeless(const std::vector<std::string>& lines) {
        std::vector<std::string> kept;
        for (const auto& line : lines) {
            if (line.rfind("signal progressUpdate ", 0) != 0 &&
                line.rfind("signal statusUpdate Downloading ", 0) != 0)
                kept.push_back(line);
        }
        return kept;
    }

    struct HarnessRun {
        std::vector<std::string> lines;
        bool killed = false;
        // How many signal lines it printed, and the last of them.
        int signalCount = 0;
        std::string lastSignal;
    };

    // Runs the harness to its end; with `killAfter` (not 0) it kills its
    // process group right after that signal line, each signal waiting for its
    // line until then (NEVER: the whole run so).
    HarnessRun harness(const fs::path& game, int killAfter, bool repair = false) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Its own process group, so that the patch tool dies with it.
        process.setChildProcessModifier([] { ::setsid(); });
        QStringList arguments = {"--game-dir", QString::fromStdString(game.string()),
                                 "--server",   QString::fromStdString(server.host()),
                                 "--ca-file",  QString::fromStdString(server.caPath())};
        if (repair)
            arguments << "--repair";
        if (killAfter > 0)
            arguments << "--kill-after" << QString::number(killAfter);
        process.start(QStringLiteral(PATCHRUN_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
        EXPECT_TRUE(process.waitForFinished(60000));
        HarnessRun run;
        run.killed = process.exitStatus() == QProcess::CrashExit;
        for (const auto& line : process.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            run.lines.push_back(line.toStdString());
            if (line.startsWith("signal ")) {
                ++run.signalCount;
                run.lastSignal = run.lines.back();
            }
        }
        return run;
    }

    // What a killed run may leave; a failure names the kill point.
    void checkAfterKill(const fs::path& game, int point) const {
        for (const auto& [path, file] : files) {
            const auto where = game / path;
            if (!fs::exists(where)) {
                EXPECT_FALSE(file.before) << path << " went missing at " << point;
                continue;
            }
            const std::string content = readFile(where);
            EXPECT_TRUE(content == file.after || (file.before && content == *file.before))
                << path << " is neither old nor new at " << point;
        }
        if (fs::exists(game / "hashcache.json")) {
            const auto cache = json::parse(readFile(game / "hashcache.json"), nullptr, false);
            EXPECT_TRUE(cache.is_object()) << "hashcache.json at " << point;
        }
        std::map<std::string, int> parts;
        for (const auto& entry : fs::recursive_directory_iterator(game)) {
            const std::string name = fs::relative(entry.path(), game).string();
            if (name.size() > 5 && name.substr(name.size() - 5) == ".part")
                ++parts[ownerOf(name)];
        }
        for (const auto& [owner, count] : parts)
            EXPECT_LE(count, 1) << owner << " at " << point;
    }

    // The game file (or our own file) that a temporary file belongs to.
    std::string ownerOf(const std::string& part) const {
        for (const auto& [path, file] : files) {
            if (part.rfind(path, 0) == 0)
                return path;
        }
        return part;
    }

    DownloadServer server;
    std::map<std::string, GameFile> files;
};

TEST_F(KilledRun, EveryPointLeavesAConsistentFolderThatTheNextRunRepairs) {
    TempDir reference;
    prepare(reference.path());
    // In step with its printing, so that its lines come in the order of its
    // work.
    const auto whole = harness(reference.path(), NEVER);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.lastSignal, "signal patchFinished true");
    for (const auto& [path, file] : files)
        ASSERT_EQ(readFile(reference / path), file.after) << path;
    ASSERT_GE(whole.signalCount, 3);

    // Spread over every signal but the last, the one right before it too.
    constexpr int POINTS = 24;
    const int last = whole.signalCount - 1;
    for (int i = 0; i < POINTS; ++i) {
        const int point = 1 + i * (last - 1) / (POINTS - 1);
        TempDir game;
        prepare(game.path());
        const auto killed = harness(game.path(), point);
        // Every run with a signal at the point dies there, its work stopped
        // at that signal. Only a run of fewer signals (a download done sooner
        // reports its progress less often) ends before the point.
        if (killed.killed) {
            EXPECT_EQ(killed.signalCount, point);
            ASSERT_FALSE(killed.lines.empty()) << point;
            EXPECT_EQ(killed.lines.back(), killed.lastSignal)
                << "the run went on after the signal it was killed at, " << point;
            // Nor did it get ahead before: its work came in the order of its
            // signals.
            const auto done = timeless(killed.lines);
            const auto all = timeless(whole.lines);
            EXPECT_TRUE(done.size() <= all.size() &&
                        std::equal(done.begin(), done.end(), all.begin()))
                << "the run got ahead of signal " << point << ":\n"
                << testing::PrintToString(done);
        } else {
            EXPECT_LT(killed.signalCount, point) << "the run was not killed at " << point;
            EXPECT_EQ(killed.lastSignal, "signal patchFinished true") << point;
            EXPECT_EQ(timeless(killed.lines), timeless(whole.lines))
                << "a run not killed at " << point << " did other work";
        }
        checkAfterKill(game.path(), point);

        const auto repaired = harness(game.path(), 0, true);
        EXPECT_EQ(repaired.lastSignal, "signal patchFinished true") << "repair after " << point;
        for (const auto& [path, file] : files)
            EXPECT_EQ(readFile(game / path), file.after) << path << " after " << point;
        for (const auto& entry : fs::recursive_directory_iterator(game.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.size() > 5 && name.substr(name.size() - 5) == ".part")
                << name << " left after the repair of " << point;
            EXPECT_FALSE(name.size() > 4 && name.substr(name.size() - 4) == ".bz2" &&
                         name != "music.bz2")
                << name << " left after the repair of " << point;
        }
    }
}

}  // namespace
}  // namespace launcher::test
