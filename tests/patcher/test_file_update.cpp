/*
 * Tests the step that brings one manifest entry up to date. A FileDownloader compares the local
 * file's digest with the manifest's hash. When they differ, it fetches the file from a local test
 * server, raw or bzip2-compressed, checks the result under a temporary name and moves it into
 * place, or first tries a binary patch through an installed patch tool. The FileUpdate fixture
 * builds one LauncherPatcher against the server's services and captures requests, log lines,
 * status lines and the hash cache, which each test compares with exact expectations. Tests that
 * call check_for_updates run a whole manifest and check which entries come back as failed.
 * BinaryPatch adds an old and new content pair with a served patch, and a last test checks
 * first_patch_from on its own.
 */
#include "launcher/globals/globals.h"
#include "launcher/patcher/FileDownloader.h"
#include "launcher/patcher/LauncherPatcher.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::CapturedOutput;
using test::DownloadServer;
using test::RunRecorder;
using test::ScopedWorkingDir;
using test::sha256Hex;
using test::TempDir;
using Lines = std::vector<std::string>;

// The first seven hex characters of the SHA-256 digest; patch names carry digests in this form,
// and a manifest hash of this length is enough to match a current local file.
std::string prefix7(std::string_view content) {
    return sha256Hex(content).substr(0, 7);
}

// What a FileDownloader reports. success means the file ends up matching the manifest. changed
// means the file was judged out of date and work on it began, so a failed download still sets it.
// A folder that cannot be created leaves it false.
struct Outcome {
    bool success = false;
    bool changed = false;
};

// The per-file update on the test's own thread: the patcher thread is not
// started, so its signals are delivered at once.
class FileUpdate : public ::testing::Test {
protected:
    // The run, built at the first use: it looks for the patch tool then.
    LauncherPatcher& patcher(Platform platform = Platform::Linux) {
        // A tool installed after this first call is not seen by the run, and
        // ToolGoneSinceTheRunStarted depends on the tool being found here and removed afterwards.
        if (!m_patcher)
            m_patcher =
                std::make_unique<LauncherPatcher>(thread, "", false, "", server.services(platform));
        // The platform only matters on the first call; later calls return the same run whatever
        // they pass.
        return *m_patcher;
    }
    // count and total are only the place in the run shown on status lines, such as "(File 12 /
    // 240)".
    Outcome update(const std::string& name, const json& entry, int count = 1, int total = 1) {
        // A one-entry manifest. The whole update happens inside the FileDownloader constructor, so
        // the object is only read for its two flags.
        const ManifestFiles files(json{{name, entry}});
        const FileDownloader downloader(patcher(), LauncherPatcher::get_filename(name),
                                        *files.begin(), count, total);
        return {downloader.success, downloader.changed};
    }
    // Requests in the order the server got them, as "GET /path", so a test can compare the whole
    // sequence at once.
    Lines requestLines() const {
        Lines lines;
        for (const auto& request : server.http().requests())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }
    // The patcher's log lines, without the prefix, that start with `start`;
    // the run's first line left out.
    Lines logged(const std::string& start = {}) const {
        // The prefix ":LauncherPatcher: " is 18 characters long, which is what substr(18) drops.
        Lines lines;
        for (const auto& line : output.startingWith(":LauncherPatcher: " + start)) {
            // A starts-with check. Dropping the run's first line makes the result the same whether
            // patcher() was first called before or during the update.
            if (line.rfind(":LauncherPatcher: Initializing...", 0) != 0)
                lines.push_back(line.substr(18));
        }
        return lines;
    }
    // True if any temporary name beside the file is still there. symlink_status counts a planted
    // or dangling link as present instead of following it.
    bool leftovers(const std::string& path) const {
        for (const char* suffix : {".part", ".bz2", ".bz2.part"}) {
            if (fs::exists(fs::symlink_status(game / (path + suffix))))
                return true;
        }
        return false;
    }
    // Permission bits only. The result of stat is not checked, so a missing file reads as 0
    // through the zero-initialised struct.
    unsigned modeOf(const std::string& path) const {
        struct stat info {};
        ::stat((game / path).c_str(), &info);
        return info.st_mode & 0777;
    }
    // An empty string when the cache holds nothing for the key. Keys are paths in the game folder
    // after normalising, such as ".ssh/keys" for "Data/../.ssh/keys".
    std::string cachedDigest(const std::string& key) {
        return patcher().hashCache().digestOf(key).value_or("");
    }

    // Members are built in this order: the game folder first, then the working directory moved
    // into it, so relative writes of the run land there.
    TempDir game;
    ScopedWorkingDir cwd{game.path()};
    CapturedOutput output;
    DownloadServer server;
    LauncherPatcherThread thread;
    // Collects the status lines the thread emits. Since the thread is never started, they arrive
    // during the update call.
    RunRecorder recorder{thread};

private:
    // Declared last, so it is destroyed before the thread, server and folder it was built with.
    std::unique_ptr<LauncherPatcher> m_patcher;
};

// A seven-character hash that equals the local digest's prefix counts as current: no request, no
// status line, and the log shows both short hashes.
TEST_F(FileUpdate, CurrentFileIsLeftAlone) {
    const std::string content = "current";
    game.write("a.bin", content);
    const auto outcome = update("a.bin", {{"hash", prefix7(content)}});
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(server.http().requestCount(), 0u);
    EXPECT_TRUE(recorder.statuses().empty());
    EXPECT_EQ(logged(), (Lines{"Checking \"a.bin\"", "a.bin local hash: " + prefix7(content) +
                                                         ", expected: " + prefix7(content)}));
}

// A missing file whose folder is also missing: the folder is made, the compressed copy is fetched
// under "/linux2/" with ".bz2" added, and the file ends up with mode 0700 and no temporary files
// beside it.
TEST_F(FileUpdate, MissingFileInAMissingFolder) {
    const std::string content = test::pattern(3000);
    server.serveCompressed("/linux2/data/world.bin", content);
    const auto outcome = update("data/world.bin", {{"hash", sha256Hex(content)}, {"path", "data"}});
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(game.read("data/world.bin"), content);
    EXPECT_EQ(modeOf("data/world.bin"), 0700u);
    EXPECT_FALSE(leftovers("data/world.bin"));
    EXPECT_EQ(requestLines(), Lines{"GET /linux2/data/world.bin.bz2"});
    EXPECT_EQ(logged(), (Lines{"Checking \"world.bin\"", "Creating directories for data",
                               "data/world.bin does not exist. Will download.",
                               "Downloading " + server.url("/linux2/data/world.bin.bz2"),
                               "Finished updating data/world.bin"}));
    // Unpacking is the last step that reports a status, so it is the final line.
    EXPECT_EQ(recorder.statuses().back(), "Unpacking \"world.bin\" (File 1 / 1)...");
    // The verified digest is remembered: the next run reads no byte of it.
    EXPECT_EQ(cachedDigest("data/world.bin"), sha256Hex(content));
}

// How the key, "path" and "common" choose the local place and the URL. "path" replaces the key's
// folder, so "a/one.bin" with path "data" lands in data/one.bin. launcher.update and names ending
// in lowercase ".bz2" are fetched raw, while "PACK.BZ2" gets ".bz2" added. "common" picks
// "/common/" when true or a non-empty array, and "/linux2/" when 0.
TEST_F(FileUpdate, PathsUrlsAndRawFiles) {
    struct Case {
        std::string name;  // the manifest key
        json entry;        // without "hash"
        std::string local;
        std::string request;
        bool compressed;
    };
    const std::vector<Case> cases = {
        {"root.bin", json::object(), "root.bin", "/linux2/root.bin.bz2", true},
        {"empty.bin", {{"path", ""}}, "empty.bin", "/linux2/empty.bin.bz2", true},
        {"a/one.bin", {{"path", "data"}}, "data/one.bin", "/linux2/data/one.bin.bz2", true},
        {"two.bin", {{"path", "data/"}}, "data/two.bin", "/linux2/data/two.bin.bz2", true},
        {"three.bin",
         {{"path", "data\\sub"}},
         "data/sub/three.bin",
         "/linux2/data/sub/three.bin.bz2",
         true},
        {"launcher.update", json::object(), "launcher.update", "/linux2/launcher.update", false},
        {"pack.bz2", {{"path", "packs"}}, "packs/pack.bz2", "/linux2/packs/pack.bz2", false},
        {"PACK.BZ2", json::object(), "PACK.BZ2", "/linux2/PACK.BZ2.bz2", true},
        {"shared.bin", {{"common", true}}, "shared.bin", "/common/shared.bin.bz2", true},
        {"own.bin", {{"common", 0}}, "own.bin", "/linux2/own.bin.bz2", true},
        {"listed.bin",
         {{"common", json::array({0})}},
         "listed.bin",
         "/common/listed.bin.bz2",
         true},
    };
    // Each case is served at its own URL, so a wrong URL shows as a request with no reply rather
    // than as stale content.
    for (const auto& c : cases) {
        const std::string content = "content of " + c.name;
        if (c.compressed)
            server.http().reply(c.request, 200, test::bz2(content));
        else
            server.http().reply(c.request, 200, content);
        json entry = c.entry;
        entry["hash"] = sha256Hex(content);
        // Counting before the update checks that each case makes exactly one request.
        const std::size_t before = server.http().requestCount();
        const auto outcome = update(c.name, entry);
        EXPECT_TRUE(outcome.success && outcome.changed) << c.name;
        EXPECT_EQ(game.read(c.local), content) << c.name;
        EXPECT_FALSE(leftovers(c.local)) << c.name;
        const auto requests = server.http().requests();
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        EXPECT_EQ(requests.back().path, c.request) << c.name;
    }
    // A backslash in a folder is a separator, not part of a folder's name.
    EXPECT_FALSE(fs::exists(game / "data\\sub"));
}

// The entry ".." is refused as unsafe, yet label still works, since it only formats the name and
// the place in the run.
TEST_F(FileUpdate, LabelCarriesThePlaceInTheRun) {
    const ManifestFiles files(json{{"..", json::object()}});
    const FileDownloader refused(patcher(), "..", *files.begin(), 12, 240);
    EXPECT_EQ(refused.label("world.bin"), "\"world.bin\" (File 12 / 240)");
    // A manifest's name of any length: the status line gets a bounded part.
    EXPECT_EQ(refused.label(std::string(5000, 'w')),
              "\"" + std::string(200, 'w') + "...\" (File 12 / 240)");
}

// Concatenated bzip2 streams unpack as one file (first then second), and bytes after a complete
// stream are ignored. A stream that is cut short, garbage, or a damaged block each fail with their
// own messages, and the old file stays.
TEST_F(FileUpdate, CompressedData) {
    const std::string first = test::pattern(70000, 1);
    const std::string second = test::pattern(5000, 2);
    const std::string packed = test::bz2(first);
    std::string corrupt = packed;
    // Flips bits in one byte in the middle of the stream, so the header is still valid bzip2.
    corrupt[corrupt.size() / 2] ^= 0x55;
    struct Case {
        std::string name;
        std::string served;
        std::string expected;  // the new content, or "" for a failure
        std::string log;       // expected line, without the prefix
    };
    const std::vector<Case> cases = {
        {"streams.bin", packed + test::bz2(second), first + second,
         "Finished updating streams.bin"},
        {"trailing.bin", packed + "trailing bytes", first, "Finished updating trailing.bin"},
        {"truncated.bin", packed.substr(0, packed.size() - 30), "",
         "Failed to unpack truncated.bin.bz2: Compressed file ended before the end-of-stream "
         "marker was reached"},
        {"garbage.bin", "not bzip2 data", "", "Error writing garbage.bin: Invalid data stream"},
        {"corrupt.bin", corrupt, "", "Error writing corrupt.bin: Invalid data stream"},
    };
    for (const auto& c : cases) {
        // Failing cases still expect the digest of first, so their failure comes from unpacking
        // and not from a hash mismatch.
        const std::string wanted = c.expected.empty() ? first : c.expected;
        // The old file is rewritten for each case, so a failure that touched it would show.
        game.write(c.name, "the old " + c.name);
        server.http().reply("/linux2/" + c.name + ".bz2", 200, c.served);
        const auto outcome = update(c.name, {{"hash", sha256Hex(wanted)}});
        EXPECT_EQ(outcome.success, !c.expected.empty()) << c.name;
        EXPECT_TRUE(outcome.changed) << c.name;
        EXPECT_EQ(game.read(c.name), c.expected.empty() ? "the old " + c.name : c.expected)
            << c.name;
        EXPECT_FALSE(leftovers(c.name)) << c.name;
        EXPECT_EQ(output.count(":LauncherPatcher: " + c.log), 1) << c.name;
    }
    // Only the two invalid-stream cases put this line on the status, and it says "update" instead
    // of the file's name; the cut-short stream's message is not counted here.
    const auto statuses = recorder.statuses();
    EXPECT_EQ(
        std::count(statuses.begin(), statuses.end(), "Error writing update: Invalid data stream"),
        2);
}

TEST_F(FileUpdate, CompressedDownloadIsGoneBeforeTheFileIsReplaced) {
    // A run killed right after the move must not leave the download beside a
    // current file: no later run would look at it again.
    game.write("a.bin", "current");
    const ManifestFiles files(json{{"a.bin", {{"hash", sha256Hex("current")}}}});
    // The file is already current, so the constructor does nothing, and unpack_bz2 is then called
    // directly on a hand-placed compressed file.
    FileDownloader downloader(patcher(), "a.bin", *files.begin(), 1, 1);
    ASSERT_TRUE(downloader.success);
    game.write("a.bin.bz2", test::bz2("fresh"));
    bool compressedThere = true;
    bool partThere = false;
    // The callback gets the partial path and runs after unpacking but before the move, which is
    // when the compressed file must already be gone and the ".part" present.
    EXPECT_TRUE(downloader.unpack_bz2("a.bin.bz2", "a.bin",
                                      [&](const std::string& partial, const std::string&) {
                                          compressedThere = fs::exists(game / "a.bin.bz2");
                                          partThere = fs::exists(partial);
                                          // Returning true lets the move go ahead.
                                          return true;
                                      }));
    EXPECT_FALSE(compressedThere);
    EXPECT_TRUE(partThere);
    EXPECT_EQ(game.read("a.bin"), "fresh");
    EXPECT_FALSE(leftovers("a.bin"));
}

// Three shapes of wrong download: a compressed file over an old one, a raw file with no old one,
// and a compressed file with no old one.
TEST_F(FileUpdate, WrongDownloadNeverReplacesTheFile) {
    // Verified while still "<path>.part": a wrong file is deleted and the
    // old one stays, raw or unpacked; the next run tries again.
    const std::string wanted = "the right content";
    game.write("a.bin", "old a");
    server.serveCompressed("/linux2/a.bin", "wrong content");
    server.http().reply("/linux2/launcher.update", 200, "wrong update");
    // missing.bin is only served once its turn comes. Its wrong content still fails the check, and
    // nothing is left behind.
    for (const std::string name : {"a.bin", "launcher.update", "missing.bin"}) {
        if (name == "missing.bin")
            server.serveCompressed("/linux2/missing.bin", "wrong too");
        const auto outcome = update(name, {{"hash", sha256Hex(wanted)}});
        EXPECT_FALSE(outcome.success) << name;
        EXPECT_TRUE(outcome.changed) << name;
        EXPECT_FALSE(leftovers(name)) << name;
        EXPECT_EQ(output.count(":LauncherPatcher: " + name +
                               " does not match expected hash after download."),
                  1)
            << name;
    }
    EXPECT_EQ(game.read("a.bin"), "old a");
    EXPECT_FALSE(fs::exists(game / "launcher.update"));
    EXPECT_FALSE(fs::exists(game / "missing.bin"));
    // Wrong bytes are not fetched again within the run.
    EXPECT_EQ(server.http().requestCount(), 3u);
    EXPECT_TRUE(logged("Retry ").empty());
}

TEST_F(FileUpdate, EntryErrorsFailOnlyThatFile) {
    server.serveCompressed("/linux2/a.bin", "content");
    // A number as the hash fails this entry with a logged error before anything is written, though
    // changed is already set.
    const auto numberHash = update("a.bin", {{"hash", 5}});
    EXPECT_FALSE(numberHash.success);
    EXPECT_TRUE(numberHash.changed);
    EXPECT_FALSE(fs::exists(game / "a.bin"));
    EXPECT_FALSE(leftovers("a.bin"));
    EXPECT_EQ(output.count(":LauncherPatcher: Error while checking file updates for a.bin: the "
                           "hash of a.bin is not text"),
              1);

    // The folder cannot be created: a file stands in its way.
    game.write("blocker", "a file");
    // b.bin does not exist, yet changed stays false: making blocker/sub fails before the file is
    // judged, and the hash is never compared.
    const auto blocked = update("b.bin", {{"hash", "1234567"}, {"path", "blocker/sub"}});
    EXPECT_FALSE(blocked.success);
    EXPECT_FALSE(blocked.changed);
    EXPECT_EQ(logged("Error writing blocker/sub/b.bin: ").size(), 1u);

    // No hash: downloaded and then refused.
    server.serveCompressed("/linux2/c.bin", "anything");
    // Without a hash the file is still downloaded, then fails the check like any wrong file.
    EXPECT_FALSE(update("c.bin", json::object()).success);
    EXPECT_EQ(output.count(":LauncherPatcher: c.bin does not match expected hash after download."),
              1);
}

// Manifest entries whose folder or name could reach outside the game folder, or that Windows
// cannot store, are refused before any request. check_for_updates returns them in manifest order,
// and only ok.bin is fetched.
TEST_F(FileUpdate, UnsafeEntriesAreRefusedAndNothingIsCreatedOutside) {
    // The game folder inside a folder of the test's own, so that anything
    // made beside it would show.
    TempDir root;
    fs::create_directories(root / "game");
    const ScopedWorkingDir inner(root / "game");
    // ordered_json keeps this order, which is the order of the expected failed list and of the log
    // lines.
    const json files = {
        {"a.bin", {{"path", "../x"}}},
        {"b.bin", {{"path", "/abs"}}},
        {"c.bin", {{"path", "C:stuff"}}},
        {"d.bin", {{"path", "x/../../y"}}},
        {"e.bin", {{"path", "\\\\server\\share"}}},
        {"f.bin", {{"path", "..\\up"}}},
        {"sub/g\\h.bin", json::object()},
        {"..", json::object()},
        {"sub/", json::object()},
        {"C:x.bin", json::object()},
        // Names that Windows cannot hold.
        {"i.bin", {{"path", "data:alt"}}},
        {"j.bin", {{"path", "x/CON"}}},
        {"k.bin", {{"path", "folder."}}},
        {"nul.dat", json::object()},
        {"m.bin ", json::object()},
        {"ok.bin", {{"path", "x/../y"}, {"hash", prefix7("ok")}}},
    };
    server.serveCompressed("/linux2/y/ok.bin", "ok");
    const auto failed = patcher().check_for_updates(files);
    EXPECT_EQ(failed,
              (Lines{"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin", "sub/g\\h.bin", "..",
                     "sub/", "C:x.bin", "i.bin", "j.bin", "k.bin", "nul.dat", "m.bin "}));
    // The log quotes the folder, or writes None when there is no "path" (the key's folder is then
    // part of the name), and it doubles each backslash.
    EXPECT_EQ(
        logged("Refusing unsafe path "),
        (Lines{"Refusing unsafe path '../x'/'a.bin'", "Refusing unsafe path '/abs'/'b.bin'",
               "Refusing unsafe path 'C:stuff'/'c.bin'", "Refusing unsafe path 'x/../../y'/'d.bin'",
               "Refusing unsafe path '\\\\\\\\server\\\\share'/'e.bin'",
               "Refusing unsafe path '..\\\\up'/'f.bin'", "Refusing unsafe path None/'g\\\\h.bin'",
               "Refusing unsafe path None/'..'", "Refusing unsafe path None/''",
               "Refusing unsafe path None/'C:x.bin'", "Refusing unsafe path 'data:alt'/'i.bin'",
               "Refusing unsafe path 'x/CON'/'j.bin'", "Refusing unsafe path 'folder.'/'k.bin'",
               "Refusing unsafe path None/'nul.dat'", "Refusing unsafe path None/'m.bin '"}));
    EXPECT_EQ(requestLines(), Lines{"GET /linux2/y/ok.bin.bz2"});
    EXPECT_EQ(test::readFile(root / "game/y/ok.bin"), "ok");
    // Only "game" exists in the outer folder, so no refused entry created anything beside it.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(root.path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, Lines{"game"});
    EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(FileUpdate, DotDotAfterALinkStaysInTheGameFolder) {
    // The player keeps Data on another disk: game/Data -> other/disk. The
    // kernel resolves "Data/.." to other/, the lexical rule to the game
    // folder, which is where the file belongs.
    TempDir root;
    fs::create_directories(root / "game");
    fs::create_directories(root / "other/disk");
    fs::create_directories(root / "other/.ssh");
    // game/Data is a link to a folder outside the game folder.
    fs::create_directory_symlink(root / "other/disk", root / "game/Data");
    test::writeFile(root / "other/.ssh/keys", "precious");
    const ScopedWorkingDir inner(root / "game");
    const std::string content = "served keys";
    server.serveCompressed("/linux2/.ssh/keys", content);

    // Resolved lexically, "Data/../.ssh" is .ssh inside the game folder, not other/.ssh through
    // the link.
    const auto outcome = update("keys", {{"path", "Data/../.ssh"}, {"hash", sha256Hex(content)}});
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(test::readFile(root / "game/.ssh/keys"), content);
    EXPECT_EQ(test::readFile(root / "other/.ssh/keys"), "precious");
    // other/.ssh still holds only its original file, so no temporary file was written there
    // either.
    EXPECT_EQ(fs::directory_iterator(root / "other/.ssh")->path().filename(), "keys");
    // The log keeps the path as the manifest gives it.
    EXPECT_EQ(logged("Data/../.ssh/keys"),
              Lines{"Data/../.ssh/keys does not exist. Will download."});
    EXPECT_EQ(cachedDigest(".ssh/keys"), sha256Hex(content));

    // The next run checks the same file and finds it current.
    const auto again = update("keys", {{"path", "Data/../.ssh"}, {"hash", sha256Hex(content)}});
    EXPECT_TRUE(again.success);
    EXPECT_FALSE(again.changed);
}

// Links planted at every temporary name a download uses must be replaced, not written through: the
// files they point to stay unchanged, and the results are regular files.
TEST_F(FileUpdate, LinksPlantedAtTemporaryNamesAreNotFollowed) {
    // Every name that a download writes under, planted as a link to a file
    // outside the game folder.
    TempDir elsewhere;
    const std::string compressed = "compressed content";
    const std::string raw = "raw update";
    server.serveCompressed("/linux2/a.bin", compressed);
    server.http().reply("/linux2/launcher.update", 200, raw);
    std::vector<fs::path> victims;
    // a.bin.bz2.part receives the compressed download, a.bin.part the unpacked bytes, and
    // launcher.update.part the raw download.
    for (const std::string planted : {"a.bin.bz2.part", "a.bin.part", "launcher.update.part"}) {
        victims.push_back(elsewhere.write(planted, "precious " + planted));
        fs::create_symlink(victims.back(), game / planted);
    }

    EXPECT_TRUE(update("a.bin", {{"hash", sha256Hex(compressed)}}).success);
    EXPECT_TRUE(update("launcher.update", {{"hash", sha256Hex(raw)}}).success);
    for (const auto& victim : victims)
        EXPECT_EQ(test::readFile(victim), "precious " + victim.filename().string());
    EXPECT_EQ(game.read("a.bin"), compressed);
    EXPECT_EQ(game.read("launcher.update"), raw);
    // The final name is a regular file, so the move did not keep a link.
    for (const char* file : {"a.bin", "launcher.update"})
        EXPECT_FALSE(fs::is_symlink(game / file)) << file;
    EXPECT_FALSE(leftovers("a.bin"));
    EXPECT_FALSE(leftovers("launcher.update"));
}

// Names and folders the launcher uses for itself are refused whatever the case or spelling of the
// path. The CA file named by a test environment is refused as well.
TEST_F(FileUpdate, TheLaunchersOwnPlacesAreRefused) {
    // A test environment whose CA file lies beside the launcher.
    const Globals previous = globals();
    Globals withTestEnvironment = previous;
    withTestEnvironment.TEST_ENVIRONMENT.emplace("qa.velmora.test", "./qa-ca.pem");
    // Globals are process-wide, so the previous values are saved first.
    setGlobalsForTesting(withTestEnvironment);
    struct Restore {
        Globals values;
        // The destructor puts the old globals back however the test ends, including a failed
        // ASSERT.
        ~Restore() { setGlobalsForTesting(values); }
    } restore{previous};

    struct Case {
        std::string name;
        std::optional<std::string> path;
        std::string refusal;  // the quoted folder and name of the line
    };
    // The cases show matching that ignores case ("Launcher.EXE", "QA-CA.pem"), folders that
    // normalise to a place ("x/.." to the root, "a/../logs" to logs), and a backslash as a
    // separator.
    const std::vector<Case> refused = {
        {"launcher.exe", std::nullopt, "None/'launcher.exe'"},
        {"Launcher.EXE", "", "''/'Launcher.EXE'"},
        {"morvart.dll", "Launcher/1.7.21", "'Launcher/1.7.21'/'morvart.dll'"},
        {"Launcher", std::nullopt, "None/'Launcher'"},
        {"x.py", "launcher\\lib", "'launcher\\\\lib'/'x.py'"},
        {"setup.exe", "launcher-updates", "'launcher-updates'/'setup.exe'"},
        {"launcher-stderr.log", "LOGS", "'LOGS'/'launcher-stderr.log'"},
        {"run.log", "logs/launcher", "'logs/launcher'/'run.log'"},
        {"launcher-updating.lock", std::nullopt, "None/'launcher-updating.lock'"},
        {"hashcache.json", std::nullopt, "None/'hashcache.json'"},
        {"version.txt", "x/..", "'x/..'/'version.txt'"},
        {"test-environment.json", std::nullopt, "None/'test-environment.json'"},
        {"test-environment-settings.ini", ".", "'.'/'test-environment-settings.ini'"},
        {"QA-CA.pem", std::nullopt, "None/'QA-CA.pem'"},
        {"y.bin", "a/../logs", "'a/../logs'/'y.bin'"},
    };
    json files = json::object();
    for (const auto& c : refused) {
        json entry = {{"hash", prefix7("x")}};
        if (c.path)
            entry["path"] = *c.path;
        // The manifest key is the folder joined with the name, which is also what
        // check_for_updates returns for a failed entry.
        files[(c.path ? *c.path + "/" : std::string()) + c.name] = entry;
    }
    // The patch tool is a game file; names that only begin like a place are
    // not the place.
    const std::vector<std::string> allowed = {"patcher", "patcher.exe", "launcher.exe.txt",
                                              "logs2",   "mylogs",      "version.txt.old"};
    for (const auto& name : allowed) {
        files[name] = {{"hash", prefix7("allowed " + name)}};
        server.serveCompressed("/linux2/" + name, "allowed " + name);
    }

    // Every refused entry fails while every allowed one is fetched, so refusal affects only its
    // own entry.
    const auto failed = patcher().check_for_updates(files);
    Lines expectedFailed;
    Lines expectedLines;
    for (const auto& c : refused) {
        expectedFailed.push_back((c.path ? *c.path + "/" : std::string()) + c.name);
        expectedLines.push_back("Refusing unsafe path " + c.refusal);
    }
    EXPECT_EQ(failed, expectedFailed);
    EXPECT_EQ(logged("Refusing unsafe path "), expectedLines);
    EXPECT_EQ(server.http().requestCount(), allowed.size());
    for (const auto& name : allowed)
        EXPECT_EQ(game.read(name), "allowed " + name);
    // No refused entry created its file or folder, including "launcher", which the backslash path
    // would otherwise make.
    for (const char* place :
         {"launcher.exe", "Launcher", "launcher", "launcher-updates", "LOGS", "logs",
          "hashcache.json", "version.txt", "test-environment.json", "QA-CA.pem"})
        EXPECT_FALSE(fs::exists(game / place)) << place;
}

// ---- binary patches ----

class BinaryPatch : public FileUpdate {
protected:
    void SetUp() override {
        patchName = "world.bin_" + prefix7(oldContent) + "_" + prefix7(newContent);
        game.write("world.bin", oldContent);
        server.http().reply("/common/patches/" + patchName, 200,
                            test::bsdiffPatch(oldContent, newContent));
        server.serveCompressed("/linux2/world.bin", newContent);
    }
    // The first listed patch starts from another digest, so the patch is chosen by the old file's
    // digest and not by its place in the list.
    json entry() const {
        return {{"hash", sha256Hex(newContent)},
                {"patches", json::array({"world.bin_0000000_1111111", patchName})}};
    }
    // Each run of the installed tool writes its arguments to this log one per line. No log means
    // the tool never ran.
    Lines toolCalls() const {
        if (!fs::exists(argumentLog))
            return {};
        Lines lines;
        std::istringstream in(test::readFile(argumentLog));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Both contents share a 40000-byte pattern and end in eight-character tails, so they differ in
    // bytes but not in size.
    const std::string oldContent = test::pattern(40000, 1) + "old tail";
    const std::string newContent = test::pattern(40000, 1) + "new tail";
    std::string patchName;
    TempDir logs;
    const fs::path argumentLog = logs / "calls";
};

// With a working tool only the patch is fetched, the file is patched where it stands, the patch
// file is removed, and the new digest is cached.
TEST_F(BinaryPatch, PatchedInPlaceWithoutTheWholeFile) {
    const auto tool = test::installPatchTool(game.path(), Platform::Linux, {}, argumentLog);
    const auto outcome = update("world.bin", entry());
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(game.read("world.bin"), newContent);
    EXPECT_EQ(requestLines(), Lines{"GET /common/patches/" + patchName});
    // The tool gets the patch name, the target path relative to the game folder, and a closing
    // "--".
    EXPECT_EQ(toolCalls(), (Lines{tool.string(), patchName, "world.bin", "--"}));
    EXPECT_FALSE(fs::exists(game / patchName));
    EXPECT_FALSE(fs::exists(game / (patchName + ".part")));
    EXPECT_TRUE(patcher().has_multifile_patch_support);
    EXPECT_EQ(logged("Found patch "), Lines{"Found patch " + patchName + " for world.bin"});
    EXPECT_EQ(logged("Patch applied successfully for "),
              Lines{"Patch applied successfully for " + patchName});
    // No out-of-date line appears, because the patched file already passes the check.
    EXPECT_TRUE(logged("world.bin out of date").empty());
    const auto statuses = recorder.statuses();
    EXPECT_EQ(statuses.back(), "Applying patch \"" + patchName + "\" (File 1 / 1)...");
    EXPECT_EQ(cachedDigest("world.bin"), sha256Hex(newContent));
}

TEST_F(BinaryPatch, ToolThatKeepsSizeAndTimeIsStillVerified) {
    // Old and new have the same size, and the tool puts the old time back:
    // only dropping the cached digest makes the check read the new bytes.
    ASSERT_EQ(oldContent.size(), newContent.size());
    // The script patches into "$2.part", copies the old file's time onto it, and moves it over the
    // file.
    test::installPatchTool(game.path(), Platform::Linux,
                           "bspatch \"$2\" \"$2.part\" \"$1\" || exit 1\n"
                           "touch -r \"$2\" \"$2.part\"\nexec mv -f \"$2.part\" \"$2\"\n");
    // Filling the cache with the old digest first gives the cache an entry that the unchanged size
    // and time would otherwise still accept.
    ASSERT_EQ(patcher().hashCache().hash("world.bin"), sha256Hex(oldContent));
    const auto outcome = update("world.bin", entry());
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(requestLines(), Lines{"GET /common/patches/" + patchName});
    EXPECT_EQ(cachedDigest("world.bin"), sha256Hex(newContent));
}

// A tool that exits with an error turns patching off for the rest of the run. The first file falls
// back to a full download, and the second file's patch is not even fetched.
TEST_F(BinaryPatch, FailingToolTurnsPatchingOffForTheRun) {
    test::installPatchTool(game.path(), Platform::Linux, "echo tool failing >&2; exit 1\n",
                           argumentLog);
    // A second out-of-date file with a patch of its own, after the first.
    const std::string otherOld = "other old";
    const std::string otherNew = "other new";
    game.write("other.bin", otherOld);
    // This name starts with the old digest of other.bin, so it would be chosen if patching were
    // still on.
    const std::string otherPatch = "other.bin_" + prefix7(otherOld) + "_x";
    server.serveCompressed("/linux2/other.bin", otherNew);
    const json files = {
        {"world.bin", entry()},
        {"other.bin", {{"hash", sha256Hex(otherNew)}, {"patches", json::array({otherPatch})}}}};
    const auto failed = patcher().check_for_updates(files);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(game.read("world.bin"), newContent);
    EXPECT_EQ(game.read("other.bin"), otherNew);
    EXPECT_FALSE(patcher().has_multifile_patch_support);
    EXPECT_EQ(requestLines(), (Lines{"GET /common/patches/" + patchName,
                                     "GET /linux2/world.bin.bz2", "GET /linux2/other.bin.bz2"}));
    // Four argument lines make up a single call.
    EXPECT_EQ(toolCalls().size(), 4u);  // one start
    EXPECT_FALSE(fs::exists(game / patchName));
    EXPECT_EQ(logged("Error applying patch "),
              Lines{"Error applying patch \"" + patchName + "\": patcher returned code 1"});
    EXPECT_EQ(logged("Found patch ").size(), 1u);
    EXPECT_EQ(output.count(":LauncherPatcher: world.bin out of date, downloading fresh file."), 1);
    EXPECT_EQ(output.count(":LauncherPatcher: other.bin out of date, downloading fresh file."), 1);
    const auto statuses = recorder.statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(),
                         "Error applying patch \"" + patchName + "\"! Downloading fresh file..."),
              1);
}

// A manifest's patch name as long as a file name can be: the status line
// gets a bounded part of it, the log the whole name.
TEST_F(BinaryPatch, AFailedPatchOfALongNameIsShortenedOnTheStatusLine) {
    test::installPatchTool(game.path(), Platform::Linux, "exit 1\n");
    // 10 + 7 + 1 + 230 = 248 characters, well past the 200 the status line keeps.
    const std::string longPatch = "world.bin_" + prefix7(oldContent) + "_" + std::string(230, 'p');
    server.http().reply("/common/patches/" + longPatch, 200,
                        test::bsdiffPatch(oldContent, newContent));
    const auto outcome = update(
        "world.bin", {{"hash", sha256Hex(newContent)}, {"patches", json::array({longPatch})}});
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(game.read("world.bin"), newContent);
    EXPECT_EQ(logged("Error applying patch "),
              Lines{"Error applying patch \"" + longPatch + "\": patcher returned code 1"});
    const auto statuses = recorder.statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(),
                         "Error applying patch \"" + longPatch.substr(0, 200) +
                             "...\"! Downloading fresh file..."),
              1);
}

// A tool that reports success without producing the new bytes is caught by the check after
// patching, and a full download follows.
TEST_F(BinaryPatch, ToolThatSucceedsWithWrongBytesIsFollowedByADownload) {
    test::installPatchTool(game.path(), Platform::Linux, "exit 0\n");
    const auto outcome = update("world.bin", entry());
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(game.read("world.bin"), newContent);
    EXPECT_EQ(requestLines(),
              (Lines{"GET /common/patches/" + patchName, "GET /linux2/world.bin.bz2"}));
    // Only a failing tool turns patching off.
    EXPECT_TRUE(patcher().has_multifile_patch_support);
    const Lines order = logged();
    const auto applied =
        std::find(order.begin(), order.end(), "Patch applied successfully for " + patchName);
    ASSERT_NE(applied, order.end());
    // The out-of-date line comes right after the reported success, so the check ran on the patched
    // file.
    EXPECT_EQ(*(applied + 1), "world.bin out of date, downloading fresh file.");
    EXPECT_FALSE(fs::exists(game / patchName));
}

// The run found the tool when it was built. Removing the tool afterwards makes the call fail with
// the system's error text, which turns patching off, and the full download still succeeds.
TEST_F(BinaryPatch, ToolGoneSinceTheRunStarted) {
    const auto tool = test::installPatchTool(game.path());
    ASSERT_TRUE(patcher().has_multifile_patch_support);
    fs::remove(tool);
    const auto outcome = update("world.bin", entry());
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(patcher().has_multifile_patch_support);
    EXPECT_EQ(logged("Error applying patch "),
              Lines{"Error applying patch \"" + patchName + "\": No such file or directory"});
    EXPECT_FALSE(fs::exists(game / patchName));
}

// With no tool installed, patching is off from the start and no patch is requested.
TEST_F(BinaryPatch, WithoutToolNoPatchIsTried) {
    const auto outcome = update("world.bin", entry());
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(patcher().has_multifile_patch_support);
    EXPECT_EQ(requestLines(), Lines{"GET /linux2/world.bin.bz2"});
    EXPECT_TRUE(logged("Found patch").empty());
}

// Patch names that could leave the game folder, or that would overwrite a file already there or
// listed in the manifest, are refused. Each such file falls back to a full download, so nothing
// fails.
TEST_F(BinaryPatch, UnsafeOrTakenPatchNamesAreRefused) {
    test::installPatchTool(game.path(), Platform::Linux, {}, argumentLog);
    const std::string from = prefix7(oldContent);
    // An existing file with exactly one patch name, which must not be overwritten.
    game.write("keep_" + from + "_x", "a file of the game folder");
    struct Case {
        std::string patch;
        std::string log;  // without the prefix
    };
    const std::vector<Case> cases = {
        {"../up_" + from + "_x", "Refusing unsafe patch name '../up_" + from + "_x'"},
        {"sub\\w_" + from + "_x", "Refusing unsafe patch name 'sub\\\\w_" + from + "_x'"},
        {"C:w_" + from + "_x", "Refusing unsafe patch name 'C:w_" + from + "_x'"},
        {"keep_" + from + "_x",
         "Refusing patch 'keep_" + from + "_x': that name is taken in the game folder"},
        {"patcher_" + from + "_x", ""},  // a root entry of the manifest, below
        {"part_" + from + "_x", ""},     // its ".part" is a root entry, below
    };
    json files = json::object();
    // Each file holds the old content, so its digest matches the patch name and only the name
    // decides the refusal.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        game.write(name, oldContent);
        server.serveCompressed("/linux2/" + name, newContent);
        files[name] = {{"hash", sha256Hex(newContent)}, {"patches", json::array({cases[i].patch})}};
    }
    files["patcher_" + from + "_x"] = {{"hash", prefix7("listed")}};
    server.serveCompressed("/linux2/patcher_" + from + "_x", "listed");
    files["part_" + from + "_x.part"] = {{"hash", prefix7("listed part")}};
    server.serveCompressed("/linux2/part_" + from + "_x.part", "listed part");

    const auto failed = patcher().check_for_updates(files);
    EXPECT_TRUE(failed.empty());
    for (const auto& c : cases) {
        if (!c.log.empty()) {
            EXPECT_EQ(output.count(":LauncherPatcher: " + c.log), 1) << c.log;
        }
    }
    for (const std::string taken : {"patcher_", "part_"}) {
        EXPECT_EQ(output.count(":LauncherPatcher: Refusing patch '" + taken + from +
                               "_x': that name is taken in the game folder"),
                  1)
            << taken;
    }
    // No patch was fetched at all, so each refusal comes before any request.
    for (const auto& request : server.http().requests())
        EXPECT_EQ(request.path.find("/common/patches/"), std::string::npos) << request.path;
    EXPECT_TRUE(toolCalls().empty());
    // Refusing a name does not turn patching off; only a failing tool does.
    EXPECT_TRUE(patcher().has_multifile_patch_support);
    EXPECT_EQ(game.read("keep_" + from + "_x"), "a file of the game folder");
    EXPECT_EQ(game.read("patcher_" + from + "_x"), "listed");
    EXPECT_EQ(game.read("part_" + from + "_x.part"), "listed part");
    EXPECT_FALSE(fs::exists(game.path().parent_path() / ("up_" + from + "_x")));
}

// The target passed to the tool uses the platform's separator, and each platform downloads from
// its own base URL. The tool exits with 3 here, so each case also falls back to a download.
TEST_F(BinaryPatch, TargetPathPerSystem) {
    struct Case {
        Platform platform;
        std::string tool;
        std::string base;
        std::string target;
    };
    const std::vector<Case> cases = {
        {Platform::Windows, "patcher.exe", "/win64/", "resources\\default\\phase_3.mf"},
        {Platform::Mac, "patcher", "/mac/", "resources/default/phase_3.mf"},
    };
    for (const auto& c : cases) {
        // Each case has its own folder and its own run built for that platform, separate from the
        // fixture's run.
        TempDir folder;
        const ScopedWorkingDir inner(folder.path());
        folder.write("resources/default/phase_3.mf", oldContent);
        const auto tool =
            test::installPatchTool(folder.path(), c.platform, "exit 3\n", argumentLog);
        server.serveCompressed(c.base + "resources/default/phase_3.mf", newContent);
        LauncherPatcher run(thread, "", false, "", server.services(c.platform));
        const json entryHere = {{"hash", sha256Hex(newContent)},
                                {"path", "resources/default"},
                                {"patches", json::array({patchName})}};
        const ManifestFiles files(json{{"resources/default/phase_3.mf", entryHere}});
        const FileDownloader downloader(run, "phase_3.mf", *files.begin(), 1, 1);
        EXPECT_TRUE(downloader.success) << c.tool;
        // patchName from SetUp still matches, because the file holds oldContent.
        EXPECT_EQ(toolCalls(), (Lines{tool.string(), patchName, c.target, "--"})) << c.tool;
        // Removing the log keeps the next case's calls from adding to this one's.
        fs::remove(argumentLog);
    }
}

// first_patch_from returns the first name, in list order, whose second-to-last underscore field
// equals the key exactly. At least three fields are needed, so "1234abc_9f8e7d6" gives "".
// "x_1234abc_y_z" fails because its second-to-last field is "y". Case matters, so "1234ABC" does
// not match. Empty fields count, so "a__b" matches an empty key, and "_1234abc_" matches. An empty
// list or no match gives "".
TEST(FirstPatchFrom, SplitsFromTheRight) {
    using List = std::vector<std::string>;
    const std::vector<std::tuple<List, std::string, std::string>> cases = {
        {{"phase_3.mf_1234abc_9f8e7d6"}, "1234abc", "phase_3.mf_1234abc_9f8e7d6"},
        {{"a_b_1234abc_9f8e7d6"}, "1234abc", "a_b_1234abc_9f8e7d6"},
        {{"1234abc_9f8e7d6"}, "1234abc", ""},
        {{"x_1234abc_y_z"}, "1234abc", ""},
        {{"x_1234ABC_y"}, "1234abc", ""},
        {{"first_1234abc_1", "second_1234abc_2"}, "1234abc", "first_1234abc_1"},
        {{"other_0000000_1", "second_1234abc_2"}, "1234abc", "second_1234abc_2"},
        {{}, "1234abc", ""},
        {{"a__b"}, "", "a__b"},
        {{"a_x_b"}, "", ""},
        {{"_1234abc_"}, "1234abc", "_1234abc_"},
    };
    for (const auto& [patches, key, found] : cases)
        EXPECT_EQ(first_patch_from(patches, key), found) << key << " " << patches.size();
}

}  // namespace
}  // namespace launcher::patcher
