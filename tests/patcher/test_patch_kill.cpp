// A patch run killed with SIGKILL at many points of its work: whatever the
// moment, every game file is either its old version or its new, verified
// one, the hash cache still parses, at most one temporary ".part" file per
// game file is left, and the next run finishes the job.

#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

    // Runs the harness; kills its process group once it has printed
    // `killAfter` lines (never when 0). Answers the lines it printed.
    std::vector<std::string> harness(const fs::path& game, int killAfter, bool repair = false) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Its own process group, so that the patch tool dies with it.
        process.setChildProcessModifier([] { ::setsid(); });
        QStringList arguments = {"--game-dir", QString::fromStdString(game.string()),
                                 "--server",   QString::fromStdString(server.host()),
                                 "--ca-file",  QString::fromStdString(server.caPath())};
        if (repair)
            arguments << "--repair";
        process.start(QStringLiteral(PATCHRUN_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
        // Taken now: once the process has ended, processId() is 0, and a
        // kill of group 0 would hit the test itself.
        const auto group = static_cast<pid_t>(process.processId());
        EXPECT_GT(group, 1);
        std::vector<std::string> lines;
        bool killed = false;
        waitUntil(
            [&] {
                while (process.canReadLine()) {
                    lines.push_back(process.readLine().trimmed().toStdString());
                    if (!killed && killAfter > 0 && group > 1 &&
                        static_cast<int>(lines.size()) >= killAfter) {
                        ::kill(-group, SIGKILL);
                        killed = true;
                    }
                }
                return process.state() == QProcess::NotRunning;
            },
            60s);
        process.waitForFinished(10000);
        for (const auto& rest : process.readAll().split('\n')) {
            if (!rest.isEmpty())
                lines.push_back(rest.toStdString());
        }
        return lines;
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
    const auto whole = harness(reference.path(), 0);
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.back(), "signal patchFinished true");
    for (const auto& [path, file] : files)
        ASSERT_EQ(readFile(reference / path), file.after) << path;
    const int total = static_cast<int>(whole.size());

    // Spread over the run but for its last lines, which come after the last
    // write and would often be read only once the run has ended.
    constexpr int POINTS = 24;
    const int span = std::max(POINTS, total * 9 / 10);
    int interrupted = 0;
    for (int i = 0; i < POINTS; ++i) {
        const int point = 1 + i * span / POINTS;
        TempDir game;
        prepare(game.path());
        const auto lines = harness(game.path(), point);
        if (lines.empty() || lines.back().rfind("signal patchFinished", 0) != 0)
            ++interrupted;
        checkAfterKill(game.path(), point);

        const auto repaired = harness(game.path(), 0, true);
        ASSERT_FALSE(repaired.empty());
        EXPECT_EQ(repaired.back(), "signal patchFinished true") << "repair after " << point;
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
    // The kills really landed inside the runs.
    EXPECT_GE(interrupted, 20);
}

}  // namespace
}  // namespace launcher::test
