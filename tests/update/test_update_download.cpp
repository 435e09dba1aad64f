/*
 * Checks how the updater saves a launcher installer named in a signed manifest entry.
 * update_file_path picks the file in launcher-updates from the URL, and existing_download reuses a
 * file only when its size and bytes match the entry. download_update streams into a .part file,
 * reporting progress and polling the cancel callback per chunk. It checks the result against the
 * entry and only then replaces the installer path, so every failure leaves what was at that path
 * untouched.
 */
#include "launcher/globals/globals.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateDownload.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace launcher::updater {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::LogRecorder;
using test::UpdaterFixture;

// Bytes that differ at every position, so a shifted or mixed-up chunk shows.
std::string installerBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

class UpdateDownload : public ::testing::Test, public UpdaterFixture {
protected:
    // One million bytes spans several DOWNLOAD_CHUNK_BYTES chunks, with a short last one.
    std::string installer = installerBytes(1000000);
    Json entry = test::entryFor("1.7.22", "1.7.0", url("/files/setup_1.7.22.exe"), installer);
    // One HttpSession built from the fixture's options serves every download in a test.
    net::HttpSession session{env.sessionOptions()};

    fs::path installerPath() const { return installDir() / "launcher-updates/setup_1.7.22.exe"; }
    fs::path partialPath() const { return installerPath().string() + ".part"; }
    bool exists(const fs::path& path) const { return fs::exists(path); }
};

// The name is the URL's last segment with the query cut off. An empty name, . or .., or a name
// containing % or # falls back to "update", and a backslash splits segments only on Windows.
TEST_F(UpdateDownload, FileNameTable) {
    const std::string folder = (installDir() / "launcher-updates").string() + "/";
    UpdaterEnvironment linux = env;
    linux.platform = Platform::Linux;
    linux.programPath = (installDir() / "MORVALauncher").string();
    struct Case {
        std::string url;
        const UpdaterEnvironment* env;
        std::string name;
    };
    const Case cases[] = {
        {"https://h/dl/MORVA-Launcher-Setup_1.7.22.exe", &env, "MORVA-Launcher-Setup_1.7.22.exe"},
        {"https://h/dl/setup_1.7.22.exe?token=abc/def", &env, "setup_1.7.22.exe"},
        {"https://h/dl/", &env, "update"},
        {"https://h/dl/..", &env, "update"},
        {"https://h/dl/.", &env, "update"},
        {"https://h/dl/a%20b.exe", &env, "update"},
        {"https://h/dl/setup.exe#part", &env, "update"},
        {"https://h/dl\\\\setup.exe", &env, "setup.exe"},  // "\\" separates on Windows only
        {"https://h/dl\\\\setup.exe", &linux, "update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Json e = entry;
        e["url"] = c.url;
        EXPECT_EQ(update_file_path(e, *c.env), folder + c.name);
    }
}

// Only a regular file at the installer path counts, and its size against the entry is checked
// before its bytes.
TEST_F(UpdateDownload, ExistingDownloadTable) {
    Json wrongSize = entry;
    wrongSize["size"] = installer.size() + 1;
    // Bytes of the same length as installer but shifted, so only the content check can reject
    // them.
    const std::string other = installerBytes(installer.size() + 7).substr(7);
    struct Case {
        const char* name;
        std::optional<std::string> file;  // at the installer path
        std::optional<std::string> partial;
        bool folder;
        const Json* entry;
        bool found;
    };
    const Case cases[] = {
        {"nothing there", std::nullopt, std::nullopt, false, &entry, false},
        {"the installer", installer, std::nullopt, false, &entry, true},
        // The size decides first: the right bytes under another size do not count.
        {"the manifest says another size", installer, std::nullopt, false, &wrongSize, false},
        {"same size, other bytes", other, std::nullopt, false, &entry, false},
        {"only the partial file", std::nullopt, installer, false, &entry, false},
        {"a folder", std::nullopt, std::nullopt, true, &entry, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt per row so no file from an earlier row lingers.
        fs::remove_all(installDir() / "launcher-updates");
        fs::create_directories(installDir() / "launcher-updates");
        if (c.file)
            test::writeFile(installerPath(), *c.file);
        if (c.partial)
            test::writeFile(partialPath(), *c.partial);
        if (c.folder)
            fs::create_directories(installerPath());
        const auto found = existing_download(*c.entry, env);
        EXPECT_EQ(found,
                  c.found ? std::optional<std::string>(installerPath().string()) : std::nullopt);
    }
}

TEST_F(UpdateDownload, VerifiedDownloadReportsEveryChunkAndReplacesInOneStep) {
    server.reply("/files/setup_1.7.22.exe", 200, installer);
    // The comma operator creates the folder before the path is passed, so an older installer is
    // already in place to be replaced.
    test::writeFile((fs::create_directories(installDir() / "launcher-updates"), installerPath()),
                    "an older file");
    std::vector<int> progress;
    LogRecorder log;

    const auto path = download_update(
        session, entry, [&](int percent) { progress.push_back(percent); }, {}, env);

    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(path.value(), installerPath().string());
    EXPECT_EQ(test::readFile(installerPath()), installer);
    EXPECT_FALSE(exists(partialPath()));
    // The expected values fit chunks of 262144 bytes out of 1,000,000, with percentages rounded
    // down: 262144 gives 26, 786432 gives 78, and the short last chunk gives 100.
    EXPECT_EQ(progress, (std::vector<int>{26, 52, 78, 100}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{":LauncherUpdater: Downloaded and verified " +
                                                    installerPath().string()});
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), HTTP_USER_AGENT);
}

// Each failure must keep "old" at the installer path. Mismatches with the manifest are
// Kind::Manifest and network faults Kind::Network. A short, empty or altered download deletes its
// .part file, while an oversize body and an early close leave in it the whole chunks already
// written.
TEST_F(UpdateDownload, FailuresLeaveTheInstallerPathAsItWas) {
    const std::string longer = installer + "more";
    const std::string shorter = installer.substr(0, 600000);
    std::string otherDigest = installer;
    // Flips one bit in the middle, keeping the size so only the digest differs.
    otherDigest[500000] ^= 1;
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string url;
        std::string error;
        UpdateError::Kind kind;
        std::optional<std::size_t> partial;  // bytes left in the partial file; nothing: none
    };
    const std::string file = "/files/setup_1.7.22.exe";
    const Case cases[] = {
        {"longer than the manifest says", [&] { server.reply(file, 200, longer); }, url(file),
         "download is larger than the manifest says", UpdateError::Kind::Manifest, 786432},
        {"shorter", [&] { server.reply(file, 200, shorter); }, url(file),
         "download does not match the signed manifest", UpdateError::Kind::Manifest, std::nullopt},
        {"empty", [&] { server.reply(file, 200, ""); }, url(file),
         "download does not match the signed manifest", UpdateError::Kind::Manifest, std::nullopt},
        {"another digest", [&] { server.reply(file, 200, otherDigest); }, url(file),
         "download does not match the signed manifest", UpdateError::Kind::Manifest, std::nullopt},
        {"not found", [&] { server.reply(file, 404, "no"); }, url(file), "",
         UpdateError::Kind::Network, std::nullopt},
        {"server error", [&] { server.reply(file, 500, "no"); }, url(file), "",
         UpdateError::Kind::Network, std::nullopt},
        {"closed early", [&] { server.closeEarly(file, installer.size(), shorter); }, url(file), "",
         UpdateError::Kind::Network, 524288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(installDir() / "launcher-updates");
        fs::create_directories(installDir() / "launcher-updates");
        test::writeFile(installerPath(), "old");
        c.serve();
        Json e = entry;
        e["url"] = c.url;

        const auto path = download_update(session, e, {}, {}, env);

        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().kind, c.kind) << path.error().message;
        if (!c.error.empty()) {
            EXPECT_EQ(path.error().message, c.error);
        }
        EXPECT_EQ(test::readFile(installerPath()), "old");
        EXPECT_EQ(exists(partialPath()), c.partial.has_value());
        if (c.partial) {
            EXPECT_EQ(fs::file_size(partialPath()), *c.partial);
        }
    }
}

// The scheme is checked before the download folder is created or any request sent.
TEST_F(UpdateDownload, PlainHttpIsRefusedBeforeTheFolderIsMade) {
    Json e = entry;
    e["url"] = "http://localhost:" + std::to_string(server.port()) + "/files/setup_1.7.22.exe";
    const auto path = download_update(session, e, {}, {}, env);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "refusing non-HTTPS URL '" + e["url"].get<std::string>() + "'");
    EXPECT_FALSE(exists(installDir() / "launcher-updates"));
    EXPECT_EQ(server.requestCount(), 0u);
}

// The cancel callback turns true after the second progress report, so the download stops before
// writing a third chunk: the .part file keeps exactly two chunks and the installer path stays
// absent.
TEST_F(UpdateDownload, ACancelTakesEffectAtTheNextChunk) {
    server.reply("/files/setup_1.7.22.exe", 200, installer);
    int chunks = 0;
    const auto path = download_update(
        session, entry, [&](int) { ++chunks; }, [&] { return chunks == 2; }, env);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().kind, UpdateError::Kind::Cancelled);
    EXPECT_EQ(path.error().message, "cancelled");
    EXPECT_EQ(chunks, 2);
    EXPECT_EQ(fs::file_size(partialPath()), 2u * DOWNLOAD_CHUNK_BYTES);
    EXPECT_FALSE(exists(installerPath()));
}

TEST_F(UpdateDownload, ACancelAlsoEndsAWaitForASilentServer) {
    // hangAfterHead sends headers for the full size and then no body, so download_update must
    // notice the cancel while waiting for data instead of blocking.
    server.hangAfterHead("/files/setup_1.7.22.exe", 200, installer.size());
    // Atomic because the canceller thread writes it while the download reads it.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        server.waitForRequests(1);
        cancel = true;
    });
    const auto path = download_update(
        session, entry, {}, [&] { return cancel.load(); }, env);
    canceller.join();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "cancelled");
    EXPECT_FALSE(exists(installerPath()));
}

}  // namespace
}  // namespace launcher::updater
