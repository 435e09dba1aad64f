// A disk that runs full during a download: the game folder lies on a small
// file system of its own (tests/support/with-small-disk.sh), so that writes
// really fail with "No space left on device".

#include "launcher/patcher/LauncherPatcher.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using test::CapturedOutput;
using test::DownloadServer;
using test::RunRecorder;
using test::ScopedWorkingDir;
using Events = std::vector<std::string>;

// More bytes than the small disk holds; they do not compress.
std::string tooLargeForTheDisk() {
    // A fixed seed makes the content identical on every run, so a failure can be reproduced byte
    // for byte.
    std::mt19937_64 random(7);
    // 400 * 1024 = 409600 bytes; the loop keeps only the low byte of each 64-bit value the
    // generator returns.
    std::string bytes(400 * 1024, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The members are initialised in declaration order, so game must stay above cwd, which makes that
// folder the working directory for the whole test.
class FullDisk : public ::testing::Test {
protected:
    static fs::path smallDisk() {
        // The wrapper script sets this variable; without it the test throws instead of running on
        // an ordinary disk, where the writes would not fail.
        const char* folder = std::getenv("VELMORA_TEST_SMALL_DISK");
        if (!folder)
            throw std::runtime_error("run me through tests/support/with-small-disk.sh");
        // create_directories succeeds whether or not the folder already exists.
        fs::create_directories(fs::path(folder) / "game");
        return fs::path(folder) / "game";
    }
    std::string read(const std::string& name) const { return test::readFile(game / name); }

    const fs::path game = smallDisk();
    ScopedWorkingDir cwd{game};
    CapturedOutput output;
    DownloadServer server;
};

// A single fetch: the write error must end the download on its first attempt, with no retry and no
// error status, and leave the old file in place.
TEST_F(FullDisk, TheDownloadStopsAtOnceAndLeavesTheOldFile) {
    test::writeFile(game / "file.bin", "the previous version");
    server.http().reply("/linux2/file.bin", 200, tooLargeForTheDisk());
    LauncherPatcherThread thread;
    RunRecorder recorder(thread);
    LauncherPatcher run(thread, "", false, "", server.services());
    // fetch reports failure with false, and outOfSpace marks the full disk as its cause.
    EXPECT_FALSE(
        run.fetch(server.url("/linux2/file.bin"), "file.bin", "\"file.bin\" (File 1 / 1)"));
    EXPECT_TRUE(run.outOfSpace);
    // Exactly one "Downloading" line shows the file was tried once.
    EXPECT_EQ(output.startingWith(":LauncherPatcher: Downloading ").size(), 1u);
    EXPECT_EQ(output.count(":LauncherPatcher: Error writing file.bin: No space left on device"), 1);
    // A full disk is not retried like a network error, and it is not reported as a failed download
    // either.
    EXPECT_TRUE(output.startingWith(":LauncherPatcher: Retry ").empty());
    EXPECT_TRUE(output.startingWith(":LauncherPatcher: Failed to download").empty());
    const auto statuses = recorder.statuses();
    // rfind(prefix, 0) == 0 is a prefix test, so no status may begin with "Error writing update".
    EXPECT_TRUE(std::none_of(statuses.begin(), statuses.end(), [](const std::string& status) {
        return status.rfind("Error writing update", 0) == 0;
    }));
    // symlink_status also counts a dangling link, so the partial file must be fully gone and not
    // left taking space.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "file.bin.part")));
    EXPECT_EQ(read("file.bin"), "the previous version");
}

// A whole run over a three-file manifest in which the second file cannot fit: the run must end
// without ever reaching the third file.
TEST_F(FullDisk, TheRunStopsAfterTheFileThatFilledTheDisk) {
    std::string manifest = R"({"files": {)";
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        // A comma goes before every entry but the first, giving {"files": {"f1.bin": {...},
        // "f2.bin": {...}, "f3.bin": {...}}} once the closing braces are added.
        manifest += (i > 1 ? ", " : "") + ("\"" + name + "\": {\"hash\": \"1234567\"}");
        // The request list below shows that the client asks for the name with ".bz2".
        server.serveCompressed("/linux2/" + name,
                               i == 2 ? tooLargeForTheDisk() : "content " + std::to_string(i));
    }
    server.http().reply("/linux2/patcher.json", 200, manifest + "}}");
    test::writeFile(game / "f1.bin", "old f1");

    LauncherPatcherThread thread;
    thread.setServices(server.services());
    RunRecorder recorder(thread);
    // ASSERT stops the test here if the run does not end, so the events below always come from a
    // finished run.
    ASSERT_TRUE(test::runToEnd(thread, recorder));
    const Events& events = recorder.events();
    EXPECT_FALSE(std::count(events.begin(), events.end(),
                            "statusUpdate Checking files for updates (File 3 / 3)..."));
    // The out-of-space status comes three events before the end, and "patchFinished false" is the
    // last event.
    EXPECT_EQ(events[events.size() - 4], "statusUpdate No space left on device!");
    EXPECT_EQ(events.back(), "patchFinished false");
    EXPECT_EQ(output.count(":LauncherPatcher: Error writing f2.bin.bz2: No space left on device"),
              1);
    EXPECT_TRUE(output.startingWith(":LauncherPatcher: Failed to update:").empty());
    std::vector<std::string> requests;
    for (const auto& request : server.http().requests())
        requests.push_back(request.method + " " + request.path);
    // Only these three requests are made: no request for f3 and no second try for f2.
    EXPECT_EQ(requests, (Events{"GET /linux2/patcher.json", "GET /linux2/f1.bin.bz2",
                                "GET /linux2/f2.bin.bz2"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "f2.bin.bz2.part")));
    EXPECT_FALSE(fs::exists(game / "f2.bin"));
    // f1.bin was downloaded, yet it still holds its old content after the run stops.
    EXPECT_EQ(read("f1.bin"), "old f1");
}

}  // namespace
}  // namespace launcher::patcher
