// The patcher's file layer on Windows, run under wine64.
#include "launcher/patcher/OsFile.h"
#include "launcher/patcher/PatchFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;

// A folder of this test's own in the working folder, which is the
// program's; the test works inside it and removes it at the end.
class Scratch : public ::testing::Test {
protected:
    Scratch() : m_folder("files-scratch-" + std::to_string(GetCurrentProcessId())) {
        fs::create_directories(m_folder);
    }
    ~Scratch() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    std::string at(const std::string& name) const { return m_folder + "\\" + name; }
    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream(fs::u8path(path), std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(fs::u8path(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static bool readOnly(const std::string& path) {
        const DWORD attributes = GetFileAttributesW(fs::u8path(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    }

private:
    std::string m_folder;
};

TEST_F(Scratch, ReplaceTakesTheTargetsPlaceInOneStep) {
    write(at("new.part"), "new bytes");
    write(at("game.bin"), "old bytes");
    EXPECT_FALSE(replaceFile(at("new.part"), at("game.bin")));
    EXPECT_EQ(read(at("game.bin")), "new bytes");
    EXPECT_FALSE(exists(at("new.part")));

    // Onto nothing, and with names that are not ASCII.
    write(at("é.part"), "fresh");
    EXPECT_FALSE(replaceFile(at("é.part"), at("données.bin")));
    EXPECT_EQ(read(at("données.bin")), "fresh");

    // A missing source is an error with the system's code.
    const auto missing = replaceFile(at("absent.part"), at("game.bin"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(read(at("game.bin")), "new bytes");
}

TEST_F(Scratch, ReplaceOverAReadOnlyFile) {
    // A game file marked read-only (copied from a disc, say) is still
    // brought up to date.
    write(at("game.bin"), "old bytes");
    ASSERT_TRUE(SetFileAttributesW(fs::u8path(at("game.bin")).c_str(), FILE_ATTRIBUTE_READONLY));
    write(at("new.part"), "new bytes");
    const auto error = replaceFile(at("new.part"), at("game.bin"));
    EXPECT_FALSE(error) << error->message;
    EXPECT_EQ(read(at("game.bin")), "new bytes");
    EXPECT_FALSE(exists(at("new.part")));
}

TEST_F(Scratch, ModificationTimesInNanoseconds) {
    write(at("timed.bin"), "12345");
    // File times count 100-nanosecond steps since 1601.
    const std::vector<std::pair<std::uint64_t, std::int64_t>> cases = {
        {133444736001234567ULL, 1700000000123456700LL},  // 2023-11-14 22:13:20.1234567
        {110133216001234567ULL, -631151999876543300LL},  // 1950-01-01 00:00:00.1234567
    };
    for (const auto& [ticks, expected] : cases) {
        const HANDLE file = CreateFileW(fs::u8path(at("timed.bin")).c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
        CloseHandle(file);

        const auto status = statusOf(at("timed.bin"));
        ASSERT_TRUE(status);
        EXPECT_EQ(status.value().size, 5);
        EXPECT_EQ(status.value().mtimeNs, expected) << ticks;
        EXPECT_FALSE(status.value().isDirectory);
    }
    EXPECT_TRUE(statusOf(at("")).value().isDirectory);
    EXPECT_EQ(statusOf(at("absent")).error().code, ERROR_FILE_NOT_FOUND);
}

TEST_F(Scratch, FoldersFromBackslashAndSlashPaths) {
    EXPECT_FALSE(makeDirectories(at("data\\sub\\deeper")));
    EXPECT_EQ(entryKind(at("data")), EntryKind::Directory);
    EXPECT_EQ(entryKind(at("data\\sub\\deeper")), EntryKind::Directory);
    EXPECT_FALSE(makeDirectories(at("data/sub/other")));
    EXPECT_EQ(entryKind(at("data\\sub\\other")), EntryKind::Directory);
    EXPECT_FALSE(makeDirectories(at("data\\sub")));  // already there: no error

    write(at("blocker"), "a file");
    EXPECT_TRUE(makeDirectories(at("blocker\\sub")));
}

TEST_F(Scratch, FilesAreWrittenAnewAndFlushed) {
    // A leftover at the name goes; the new file holds only what was written.
    write(at("file.part"), "a much longer leftover of an earlier run");
    OsFile file;
    ASSERT_FALSE(file.openWrite(at("file.part")));
    EXPECT_FALSE(file.write("new"));
    EXPECT_FALSE(file.sync());
    EXPECT_FALSE(file.close());
    EXPECT_EQ(read(at("file.part")), "new");
    EXPECT_FALSE(flushToDisk(at("file.part")));

    OsFile input;
    ASSERT_FALSE(input.openRead(at("file.part")));
    char buffer[16];
    EXPECT_EQ(input.read(buffer, sizeof buffer).value(), 3u);
    EXPECT_EQ(input.read(buffer, sizeof buffer).value(), 0u);

    // A downloaded file is made writable.
    ASSERT_TRUE(SetFileAttributesW(fs::u8path(at("file.part")).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(makeOwnerExecutable(at("file.part")));
    EXPECT_FALSE(readOnly(at("file.part")));
}

}  // namespace
}  // namespace launcher::patcher
