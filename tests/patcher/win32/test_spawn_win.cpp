// The spawn helper on Windows, run under wine64: a child program of ours
// (spawn_child.exe, beside this test) reports what it received.
#include "launcher/platform/Spawn.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

fs::path folderOfThisProgram() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

std::string child() {
    return (folderOfThisProgram() / "spawn_child.exe").string();
}

// A folder of this test's own below the program's folder, removed at the end.
class Scratch {
public:
    Scratch()
        : m_path(folderOfThisProgram() /
                 ("spawn-scratch-" + std::to_string(GetCurrentProcessId()))) {
        fs::create_directories(m_path);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path operator/(const std::string& name) const { return m_path / fs::u8path(name); }

private:
    fs::path m_path;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> splitAtNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(bytes.substr(start, end - start));
    return parts;
}

TEST(SpawnOnWindows, ArgumentsSurviveTheCommandLine) {
    Scratch scratch;
    const std::string out = (scratch / "args").string();
    const std::vector<std::string> arguments = {
        "",
        "plain",
        "two words",
        "tab\there",
        "quote\"inside",
        "trailing\\",
        "trailing\\\\",
        "\\\\server\\share\\",
        "back\\\"quote",
        "a\\\\\"b",
        "\"quoted\"",
        "ünïcødé ✓",
        "%PATH%",
        "^&|<>",
        "\\\"\\\\\"",
    };
    std::vector<std::string> command = {child(), "args", out};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto code = runProcess(command);
    ASSERT_TRUE(code) << code.error().message;
    ASSERT_EQ(code.value(), 0);

    // The C runtime's parse, an empty part, then CommandLineToArgvW's.
    std::vector<std::string> expected = arguments;
    expected.push_back("");
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(splitAtNul(readAll(out)), expected);
}

TEST(SpawnOnWindows, ExitCodesKeepAllTheirBits) {
    // Statuses such as 0xC0000005 are above 2^31: they come back as the
    // same 32-bit value, not as a negative number.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"0", 0},
        {"1", 1},
        {"0x7FFFFFFF", 0x7FFFFFFF},
        {"0x80000000", 0x80000000LL},
        {"0xC0000005", 0xC0000005LL},
        {"0xFFFFFFFF", 0xFFFFFFFFLL},
    };
    for (const auto& [code, expected] : cases) {
        const auto result = runProcess({child(), "exit", code});
        ASSERT_TRUE(result) << code << ": " << result.error().message;
        EXPECT_EQ(result.value(), expected) << code;
    }
}

TEST(SpawnOnWindows, TheProgramIsTheOneNamedAndNeverSearchedFor) {
    Scratch scratch;
    // A program whose path has a blank: "…\dir.exe" must not be taken for
    // it, and a bare name is not looked up along PATH or in System32.
    fs::create_directories(scratch / "dir with space");
    fs::copy_file(child(), scratch / "dir with space/child.exe");
    fs::copy_file(child(), scratch / "dir.exe");
    const std::string mark = (scratch / "mark").string();
    const auto real = runProcess({(scratch / "dir with space/child.exe").string(), "mark", mark});
    ASSERT_TRUE(real) << real.error().message;
    EXPECT_EQ(real.value(), 0);
    EXPECT_EQ(readAll(mark), "real");

    const auto bare = runProcess({"cmd.exe", "/c", "exit 0"});
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().code, ERROR_FILE_NOT_FOUND);
}

TEST(SpawnOnWindows, TheChildInheritsNoHandleOfOurs) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event));
    const auto result = runProcess({child(), "handle", value});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result.value(), 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the child held handle " << value;
    CloseHandle(event);
}

TEST(SpawnOnWindows, StartFailuresCarryTheSystemsDescription) {
    Scratch scratch;
    const auto missing = runProcess({(scratch / "absent.exe").string()});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.error().message.empty());
    EXPECT_FALSE(runProcess({}));
}

}  // namespace
}  // namespace launcher::platform
