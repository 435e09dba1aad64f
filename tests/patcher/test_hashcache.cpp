/*
 * Checks the launcher's file hashing and its on-disk hash cache. The free functions are covered
 * first: the digest of a whole file, the comparison of a file's digest with a manifest's expected
 * value, the per-platform normalisation of cache keys, and the exact JSON text the cache writes.
 * The fixture tests then run in a temporary game folder that is made the working directory, so a
 * default HashCache reads and writes hashcache.json there. Each entry maps a normalised path to
 * [size, modification time in nanoseconds, digest]. The tests set modification times exactly so
 * that an entry can be trusted or made stale at will, and they capture log output so error lines
 * can be counted.
 */
#include "launcher/patcher/HashCache.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using test::CapturedOutput;
using test::readFile;
using test::ScopedWorkingDir;
using test::sha256Hex;
using test::TempDir;
using test::writeFile;

// The digest sha256_file must return for an empty file, as the first test checks.
constexpr const char* EMPTY_DIGEST =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The digest sha256_file must return for the three bytes "abc".
constexpr const char* ABC_DIGEST =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Sets a file's modification time to an exact number of nanoseconds.
void setMtimeNs(const fs::path& file, std::int64_t ns) {
    // utimensat takes two times: the first is the access time, which UTIME_OMIT leaves unchanged
    // (its tv_sec is then ignored), and the second is the modification time. Flags 0 follows
    // symlinks.
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // For example, 1700000000123456789 ns splits into 1700000000 s and 123456789 ns.
    times[1].tv_sec = ns / 1'000'000'000;
    times[1].tv_nsec = ns % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The inverse of setMtimeNs. Tests compare its result before and after a save to tell whether
// hashcache.json was rewritten.
std::int64_t mtimeNs(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    // The cast to 64 bits comes before the multiply, so the product cannot overflow a narrower
    // time_t.
    return std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

TEST(Sha256File, DigestsOfKnownContent) {
    TempDir dir;
    EXPECT_EQ(sha256_file(dir.write("empty", "").string()), EMPTY_DIGEST);
    EXPECT_EQ(sha256_file(dir.write("abc", "abc").string()), ABC_DIGEST);
    // Larger than one read block, not a multiple of it.
    const std::string big = test::pattern(3 * 1024 * 1024 + 17);
    // sha256Hex hashes the string in memory, so it checks the file reader independently.
    EXPECT_EQ(sha256_file(dir.write("big", big).string()), sha256Hex(big));
}

// A directory and a missing path both give an empty string, and each logs exactly one line
// carrying the system error text.
TEST(Sha256File, UnreadableFileAnswersEmptyWithLogLine) {
    TempDir dir;
    CapturedOutput output;
    const std::string folder = (dir / "folder").string();
    fs::create_directory(folder);
    EXPECT_EQ(sha256_file(folder), "");
    EXPECT_EQ(sha256_file((dir / "missing").string()), "");
    EXPECT_EQ(output.count(":LauncherPatcher: Unable to read file " + folder +
                           " for hash: Is a directory"),
              1);
    EXPECT_EQ(output.count(":LauncherPatcher: Unable to read file " + (dir / "missing").string() +
                           " for hash: No such file or directory"),
              1);
}

TEST(HashMatches, Table) {
    const std::string digest = ABC_DIGEST;
    struct Case {
        std::string fileHash;
        std::optional<std::string> expected;
        bool matches;
    };
    // The rules these cases establish: the expected value is trimmed of whitespace and lowercased,
    // it must have at least 7 characters, and it must be a prefix of fileHash. The file hash
    // itself is not lowercased, an empty value on either side never matches, and neither does
    // nullopt. For example, "\tBA7816BF8F\r\n" becomes "ba7816bf8f", a 10-character prefix of the
    // digest, so it matches, while "ba7816c" differs at its seventh character.
    const std::vector<Case> cases = {
        {digest, digest.substr(0, 6), false},
        {digest, digest.substr(0, 7), true},
        {digest, digest, true},
        {digest, digest + "0", false},
        {digest, std::string("BA7816B"), true},
        {digest, "  ba7816b\n", true},
        {digest, "\tBA7816BF8F\r\n", true},
        {"BA7816BF8F01", std::string("ba7816b"), false},
        {digest, std::string(""), false},
        {digest, std::nullopt, false},
        {"", std::string(""), false},
        {"", std::nullopt, false},
        {"", digest.substr(0, 7), false},
        {digest, std::string("ba7816c"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hash_matches(c.fileHash, c.expected), c.matches)
            << c.fileHash << " vs " << c.expected.value_or("<none>");
    }
}

TEST(HashCacheKey, NormalisesByThePlatformsRules) {
    struct Case {
        Platform platform;
        std::string path;
        std::string key;
    };
    // The rules these cases establish: Windows joins with backslashes, and both separators count.
    // Every platform collapses repeated separators and ".", folds "x/..", drops a trailing
    // separator and keeps letter case. Leading ".." parts are kept, and an empty or fully
    // cancelled path becomes ".". On Linux a backslash is an ordinary character, exactly two
    // leading slashes are kept, and three or more become one.
    const std::vector<Case> cases = {
        {Platform::Windows, "data/world.bin", "data\\world.bin"},
        {Platform::Windows, "data\\\\sub//./world.bin", "data\\sub\\world.bin"},
        {Platform::Windows, "data/x/../world.bin", "data\\world.bin"},
        {Platform::Windows, "data/", "data"},
        {Platform::Windows, "Data/World.bin", "Data\\World.bin"},
        {Platform::Windows, "../up.bin", "..\\up.bin"},
        {Platform::Windows, "", "."},
        {Platform::Mac, "data//./world.bin", "data/world.bin"},
        {Platform::Mac, "data/x/../world.bin/", "data/world.bin"},
        {Platform::Linux, "./a.bin", "a.bin"},
        {Platform::Linux, "data\\world.bin", "data\\world.bin"},
        {Platform::Linux, "Data/World.bin", "Data/World.bin"},
        {Platform::Linux, "data/.hidden/a..b", "data/.hidden/a..b"},
        {Platform::Linux, "data/", "data"},
        {Platform::Linux, "data/..", "."},
        {Platform::Linux, "a/../..", ".."},
        {Platform::Linux, "..", ".."},
        {Platform::Linux, ".", "."},
        {Platform::Linux, "/abs/./x", "/abs/x"},
        {Platform::Linux, "//net/x", "//net/x"},
        {Platform::Linux, "///x", "/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hashCacheKey(c.path, c.platform), c.key) << c.path;
}

TEST(HashCacheJson, ExactBytes) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    entries["b.bin"] = nlohmann::ordered_json::array({3, 1700000000123456789LL, ABC_DIGEST});
    entries["données/é \"q\"\\.bin"] = nlohmann::ordered_json::array({0, -5, EMPTY_DIGEST});
    entries["emoji\xF0\x9F\x8E\xB2\x7f\n"] = nlohmann::ordered_json::array({1, 2, "x"});
    EXPECT_EQ(hashCacheJson(entries),
              std::string("{\"b.bin\": [3, 1700000000123456789, \"") + ABC_DIGEST +
                  "\"], \"donn\\u00e9es/\\u00e9 \\\"q\\\"\\\\.bin\": [0, -5, \"" + EMPTY_DIGEST +
                  "\"], \"emoji\\ud83c\\udfb2\\u007f\\n\": [1, 2, \"x\"]}");
    // An empty object is written as "{}" with no blanks.
    EXPECT_EQ(hashCacheJson(nlohmann::ordered_json::object()), "{}");
}

class HashCacheFile : public ::testing::Test {
protected:
    TempDir game;
    // With the working directory set to the game folder, relative paths and the default cache file
    // name both resolve inside it.
    ScopedWorkingDir cwd{game.path()};
    CapturedOutput output;
};

TEST_F(HashCacheFile, SavesTheExactFormatInLookupOrder) {
    game.write("data/world.bin", "abc");
    game.write("empty.bin", "");
    setMtimeNs(game / "data/world.bin", 1700000000123456789LL);
    setMtimeNs(game / "empty.bin", 1600000000000000001LL);

    // A new cache with no file on disk is not dirty. Adding entries makes it dirty, and saving
    // clears that again.
    HashCache cache;
    EXPECT_FALSE(cache.dirty);
    // The key is normalised, so "data/./world.bin" is stored as "data/world.bin". The saved file
    // lists entries in the order they were first looked up.
    EXPECT_EQ(cache.hash("data/./world.bin"), ABC_DIGEST);
    EXPECT_EQ(cache.hash("empty.bin"), EMPTY_DIGEST);
    EXPECT_TRUE(cache.dirty);
    cache.save();
    EXPECT_FALSE(cache.dirty);
    EXPECT_EQ(game.read("hashcache.json"),
              std::string("{\"data/world.bin\": [3, 1700000000123456789, \"") + ABC_DIGEST +
                  "\"], \"empty.bin\": [0, 1600000000000000001, \"" + EMPTY_DIGEST + "\"]}");
    // No temporary ".part" file is left behind after a save.
    EXPECT_FALSE(fs::exists(game / "hashcache.json.part"));
}

TEST_F(HashCacheFile, ValidEntryIsUsedWithoutReadingTheFile) {
    game.write("a.bin", "abc");
    setMtimeNs(game / "a.bin", 1700000000123456789LL);
    {
        HashCache cache;
        cache.hash("a.bin");
        cache.save();
    }
    // Same size and modification time, other content: the cache is trusted.
    game.write("a.bin", "xyz");
    setMtimeNs(game / "a.bin", 1700000000123456789LL);
    const auto before = mtimeNs(game / "hashcache.json");
    {
        HashCache cache;
        // The size (3) and modification time match the stored entry, so the stored digest is
        // returned even though the content differs. The cache stays clean.
        EXPECT_EQ(cache.hash("a.bin"), ABC_DIGEST);
        EXPECT_FALSE(cache.dirty);
        cache.save();
    }
    // save on a clean cache does not touch the file, so its modification time is unchanged.
    EXPECT_EQ(mtimeNs(game / "hashcache.json"), before);

    // One nanosecond later: read again, and the entry replaced in place.
    game.write("b.bin", "b");
    setMtimeNs(game / "a.bin", 1700000000123456790LL);
    HashCache cache;
    EXPECT_EQ(cache.hash("b.bin"), sha256Hex("b"));
    // A one-nanosecond change in modification time is enough to force a fresh read. The entry
    // keeps its place ahead of b.bin, which is appended after it.
    EXPECT_EQ(cache.hash("a.bin"), sha256Hex("xyz"));
    cache.save();
    // b.bin's modification time was never set, so the expected text reads its real value back.
    EXPECT_EQ(game.read("hashcache.json"), "{\"a.bin\": [3, 1700000000123456790, \"" +
                                               sha256Hex("xyz") + "\"], \"b.bin\": [1, " +
                                               std::to_string(mtimeNs(game / "b.bin")) + ", \"" +
                                               sha256Hex("b") + "\"]}");
}

TEST_F(HashCacheFile, ChangedSizeIsReadAgain) {
    game.write("a.bin", "abc");
    setMtimeNs(game / "a.bin", 1000);
    HashCache cache;
    EXPECT_EQ(cache.hash("a.bin"), ABC_DIGEST);
    game.write("a.bin", "abcd");
    setMtimeNs(game / "a.bin", 1000);
    // The modification time is the same but the size went from 3 to 4, so the same cache instance
    // hashes the file again.
    EXPECT_EQ(cache.hash("a.bin"), sha256Hex("abcd"));
}

TEST_F(HashCacheFile, WindowsKeysShareOneEntryAcrossSpellings) {
    game.write("data/a.bin", "abc");
    // HASH_CACHE_FILE is passed explicitly only because the platform is the second argument.
    HashCache cache(HASH_CACHE_FILE, Platform::Windows);
    cache.hash("data/a.bin");
    cache.hash("data\\a.bin");
    cache.hash("data//./a.bin");
    // All three spellings normalise to "data\a.bin", so they share one entry.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains("data\\a.bin"));
}

TEST_F(HashCacheFile, MissingFileAnswersEmptyAndKeepsItsEntry) {
    const std::string stale = "{\"gone.bin\": [3, 5, \"" + std::string(ABC_DIGEST) + "\"]}";
    game.write("hashcache.json", stale);
    HashCache cache;
    // Unlike sha256_file on a missing path, this logs nothing. The stale entry stays, and the
    // cache stays clean.
    EXPECT_EQ(cache.hash("gone.bin"), "");
    EXPECT_FALSE(cache.dirty);
    EXPECT_TRUE(cache.contains("gone.bin"));
    EXPECT_TRUE(output.lines().empty());
}

TEST_F(HashCacheFile, UnusableFileLoadsEmptyAndIsNotRewritten) {
    const std::vector<std::string> contents = {"[1, 2]",     "5", "{\"a\": [1, 2",
                                               "\xff\xfe{}", "",  "null"};
    // Top-level values that are not objects, truncated JSON, unreadable bytes and an empty file
    // all load as an empty cache. A clean save then leaves both the bytes and the modification
    // time untouched.
    for (const auto& content : contents) {
        game.write("hashcache.json", content);
        setMtimeNs(game / "hashcache.json", 1234);
        HashCache cache;
        EXPECT_EQ(cache.size(), 0u) << content;
        EXPECT_FALSE(cache.dirty);
        cache.save();
        EXPECT_EQ(game.read("hashcache.json"), content);
        EXPECT_EQ(mtimeNs(game / "hashcache.json"), 1234);
    }
}

TEST_F(HashCacheFile, AFileLargerThanTheBoundLoadsEmpty) {
    // A whole document, made too large by blanks after it: the bound is
    // the file's, not its document's.
    const std::string entry = "{\"a.bin\": [3, 77, \"" + std::string(ABC_DIGEST) + "\"]}";
    game.write("hashcache.json", entry + std::string(MAX_HASH_CACHE_BYTES, ' '));
    EXPECT_EQ(HashCache().size(), 0u);
    // entry.size() + (MAX_HASH_CACHE_BYTES - entry.size()) is exactly MAX_HASH_CACHE_BYTES bytes,
    // so a file of exactly the bound still loads, while the one above it, larger by entry.size()
    // bytes, is rejected.
    game.write("hashcache.json", entry + std::string(MAX_HASH_CACHE_BYTES - entry.size(), ' '));
    EXPECT_EQ(HashCache().size(), 1u);
}

TEST_F(HashCacheFile, OtherEntryShapesCountAsStale) {
    game.write("a.bin", "abc");
    setMtimeNs(game / "a.bin", 77);
    const std::vector<std::string> entries = {
        "null", "[]", "[3, 77]", "[3.0, 77, \"x\"]", "[3, 77, 5]", "{\"size\": 3}"};
    // An entry is used only as [integer, integer, string]. Any other shape, including a size of
    // 3.0, is hashed again and marks the cache dirty.
    for (const auto& entry : entries) {
        game.write("hashcache.json", "{\"a.bin\": " + entry + "}");
        HashCache cache;
        EXPECT_EQ(cache.hash("a.bin"), ABC_DIGEST) << entry;
        EXPECT_TRUE(cache.dirty) << entry;
    }
}

TEST_F(HashCacheFile, FailedSaveIsLoggedAndRetriedLater) {
    game.write("a.bin", "abc");
    HashCache cache((game / "later" / "hashcache.json").string());
    cache.hash("a.bin");
    cache.save();
    // A failed save leaves the cache dirty and logs the system error, so a later save tries again.
    EXPECT_TRUE(cache.dirty);
    EXPECT_EQ(
        output.count(":LauncherPatcher: Could not save hash cache: No such file or directory"), 1);
    fs::create_directory(game / "later");
    cache.save();
    EXPECT_FALSE(cache.dirty);
    // The first 12 characters are {"a.bin": [3, which shows that the retried save wrote the entry.
    EXPECT_EQ(readFile(game / "later" / "hashcache.json").substr(0, 12), "{\"a.bin\": [3");
}

TEST_F(HashCacheFile, OtherEntriesSurviveAndKeepTheirOrder) {
    // Entries written by hand, including shapes this cache would not write,
    // come back out as they were, in their order.
    const std::string original = "{\"z\": [1, 2, \"q\"], \"odd\": {\"k\": [true, null, 1.5]}}";
    game.write("hashcache.json", original);
    game.write("a.bin", "abc");
    setMtimeNs(game / "a.bin", 9);
    HashCache cache;
    cache.hash("a.bin");
    cache.save();
    // Unknown entries are written back unchanged and in place, and the new key is appended after
    // them.
    EXPECT_EQ(game.read("hashcache.json"),
              "{\"z\": [1, 2, \"q\"], \"odd\": {\"k\": [true, null, 1.5]}, \"a.bin\": [3, 9, \"" +
                  std::string(ABC_DIGEST) + "\"]}");
}

TEST_F(HashCacheFile, ErasingNothingKeepsEveryValue) {
    const std::string original = "{\"a.bin\": [1, 2, \"aaaa\"], \"b.bin\": [3, 4, \"bbbb\"]}";
    game.write("hashcache.json", original);
    HashCache cache;
    // eraseKeys returns how many keys it removed. Neither it nor forget changes anything when no
    // key matches.
    EXPECT_EQ(cache.eraseKeys([](const std::string& key) { return key == "absent.bin"; }), 0u);
    cache.forget("also-absent.bin");
    cache.dirty = true;
    // dirty is forced so that save really rewrites the file, and the rewrite reproduces the
    // original bytes exactly.
    cache.save();
    EXPECT_EQ(game.read("hashcache.json"), original);

    EXPECT_EQ(cache.eraseKeys([](const std::string& key) { return key == "a.bin"; }), 1u);
    // dirty is not set by hand here, so removing a key marks the cache dirty by itself.
    cache.save();
    EXPECT_EQ(game.read("hashcache.json"), "{\"b.bin\": [3, 4, \"bbbb\"]}");
}

}  // namespace
}  // namespace launcher::patcher
