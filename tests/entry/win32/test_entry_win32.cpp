// The entry module's Windows pieces under wine64: the process's argument
// list and environment, and the per-run log's files, with the rule that
// tells the streams the process started with from the runtime's stand-ins.
#include "MORVALauncher/LogAndOutput.h"
#include "launcher/globals/ProcessInfo.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using File = launcher::LogAndOutput::File;

namespace {

// A folder of its own under the system's temporary folder, made the working
// folder while it lives.
class TempFolder {
public:
    // Names the folder after the process id and the tick count, so that runs side by side and
    // tests one after another each get their own folder. It creates logs/ inside it because the
    // tests open relative paths such as logs/run.log. It then saves the working folder and
    // switches to the new one, so those relative paths land inside it.
    TempFolder() {
        m_path = fs::temp_directory_path() /
                 ("velmora-entry-" + std::to_string(::GetCurrentProcessId()) + "-" +
                  std::to_string(::GetTickCount64()));
        fs::create_directories(m_path / "logs");
        m_previous = fs::current_path();
        fs::current_path(m_path);
    }
    // Goes back to the earlier working folder before removing the tree, so the removal does not
    // target the folder the process stands in. The error_code overload keeps a failed removal from
    // throwing out of a destructor.
    ~TempFolder() {
        fs::current_path(m_previous);
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    fs::path m_previous;
};

// Reads in binary so that no newline translation changes the bytes being compared. A file that
// cannot be opened yields an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// OPEN_ALWAYS opens an existing file or creates a new one. Failure returns INVALID_HANDLE_VALUE,
// which every caller asserts against. The sharing flags let other opens of the same file go ahead
// while this handle is held.
HANDLE openForWriting(const wchar_t* path) {
    return ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Puts `handle` in place of a standard stream for one test.
class StandardHandle {
public:
    // Keeps the handle in place before the swap so that the destructor can put it back. The handle
    // passed in stays the caller's, and the caller closes it after the guard is gone.
    StandardHandle(DWORD which, HANDLE handle) : m_which(which), m_previous(::GetStdHandle(which)) {
        ::SetStdHandle(which, handle);
    }
    ~StandardHandle() { ::SetStdHandle(m_which, m_previous); }

private:
    DWORD m_which;
    HANDLE m_previous;
};

}  // namespace

// The first entry must be the program's absolute path, not whatever the command line held, checked
// by file name against this test's own executable.
TEST(ProcessInfoWin, ArgumentsStartWithTheProgramsFullPath) {
    const auto args = launcher::platform::processArguments();
    ASSERT_FALSE(args.empty());
    const fs::path program(args.front());
    EXPECT_TRUE(program.is_absolute()) << args.front();
    EXPECT_EQ(program.filename().string(), "test_entry_win32.exe");
}

// The narrow value is the UTF-8 form of the wide one. The checks read it through the module's
// getter, the Win32 environment block and the C runtime's _wgetenv copy, so the setter must
// convert it and update both the block and the runtime's copy.
TEST(ProcessInfoWin, EnvironmentIsSetForTheBlockAndTheRuntime) {
    const char* name = "VELMORA_ENTRY_TEST";
    const std::string value = "gr\xc3\xbc\xc3\x9f \xe2\x86\x92 1";
    ASSERT_TRUE(launcher::platform::setEnvironmentVariable(name, value));
    EXPECT_EQ(launcher::platform::environmentVariable(name), value);
    const std::wstring wide = L"gr\u00fc\u00df \u2192 1";
    wchar_t block[64] = {};
    // With a buffer large enough, GetEnvironmentVariableW returns the count of characters copied
    // without the terminator, so the count equals wide.size().
    EXPECT_EQ(::GetEnvironmentVariableW(L"VELMORA_ENTRY_TEST", block, 64), wide.size());
    EXPECT_EQ(std::wstring(block), wide);
    ASSERT_NE(::_wgetenv(L"VELMORA_ENTRY_TEST"), nullptr);
    EXPECT_EQ(std::wstring(::_wgetenv(L"VELMORA_ENTRY_TEST")), wide);

    ASSERT_TRUE(launcher::platform::unsetEnvironmentVariable(name));
    EXPECT_EQ(launcher::platform::environmentVariable(name), std::nullopt);
    EXPECT_EQ(::_wgetenv(L"VELMORA_ENTRY_TEST"), nullptr);
    // Removing what is not there is no failure.
    EXPECT_TRUE(launcher::platform::unsetEnvironmentVariable(name));
}

// Two Files append to one log, and their writes must appear in call order, so each write lands at
// the file's end rather than at an offset of its own. write returns a false value on success.
TEST(LogFileWin, AppendsAndRemoves) {
    const TempFolder folder;
    std::error_code error;
    {
        File first = File::openForAppend("logs/run.log", error);
        ASSERT_FALSE(error) << error.message();
        File second = File::openForAppend("logs/run.log", error);
        ASSERT_FALSE(error) << error.message();
        EXPECT_FALSE(first.write("one\n"));
        EXPECT_FALSE(second.write("two\n"));
        EXPECT_FALSE(first.write("three\n"));
    }
    // Both Files went out of scope above, so their handles are closed before the file is read
    // back.
    EXPECT_EQ(readAll("logs/run.log"), "one\ntwo\nthree\n");

    // removeFile returns true when nothing was removed (a folder, or a file already gone) and
    // false when it removed the file.
    EXPECT_TRUE(File::removeFile("logs"));
    EXPECT_TRUE(fs::is_directory("logs"));
    EXPECT_FALSE(File::removeFile("logs/run.log"));
    EXPECT_FALSE(fs::exists("logs/run.log"));
    EXPECT_TRUE(File::removeFile("logs/run.log"));

    // Appending does not create missing folders, so the open fails and sets error.
    File::openForAppend("missing/run.log", error);
    EXPECT_TRUE(error);
}

// With one file handle put in place of both standard streams, each initial-stream copy must open
// and write through it, so both lines land in that file in order.
TEST(LogFileWin, StreamsTheProcessStartedWithCount) {
    const TempFolder folder;
    const HANDLE other = openForWriting(L"console-copy.txt");
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    {
        const StandardHandle out(STD_OUTPUT_HANDLE, other);
        const StandardHandle err(STD_ERROR_HANDLE, other);
        File copyOut = File::initialStandardOutput();
        File copyErr = File::initialStandardError();
        ASSERT_TRUE(copyOut.isOpen());
        ASSERT_TRUE(copyErr.isOpen());
        EXPECT_FALSE(copyOut.write("out\n"));
        EXPECT_FALSE(copyErr.write("err\n"));
    }
    ::CloseHandle(other);
    // The guards restored the original handles and the file handle is closed before reading, so
    // the file holds only what the two copies wrote.
    EXPECT_EQ(readAll("console-copy.txt"), "out\nerr\n");
}

// Each handle set here as a standard stream must leave the matching initial-stream File closed:
// the NUL device for output, logs\launcher-stderr.log for error, a null handle and
// INVALID_HANDLE_VALUE.
TEST(LogFileWin, TheRuntimesStandInsDoNotCount) {
    const TempFolder folder;
    // What the runtime gives a process without a console: NUL as standard
    // output, the start-up error log as standard error.
    const HANDLE nul = openForWriting(L"NUL");
    const HANDLE startupLog = openForWriting(L"logs\\launcher-stderr.log");
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    ASSERT_NE(startupLog, INVALID_HANDLE_VALUE);
    {
        const StandardHandle out(STD_OUTPUT_HANDLE, nul);
        const StandardHandle err(STD_ERROR_HANDLE, startupLog);
        EXPECT_FALSE(File::initialStandardOutput().isOpen());
        EXPECT_FALSE(File::initialStandardError().isOpen());
    }
    {
        const StandardHandle out(STD_OUTPUT_HANDLE, nullptr);
        const StandardHandle err(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(File::initialStandardOutput().isOpen());
        EXPECT_FALSE(File::initialStandardError().isOpen());
    }
    {
        // A start-up error log is only a stand-in for standard error.
        const StandardHandle out(STD_OUTPUT_HANDLE, startupLog);
        // The same start-up log handle counts as a real stream when it is standard output, so the
        // rule depends on which stream holds the handle, not only on the file.
        EXPECT_TRUE(File::initialStandardOutput().isOpen());
    }
    ::CloseHandle(nul);
    ::CloseHandle(startupLog);
}

// Each tee write reaches both the log and the console side. The empty write adds nothing, and the
// flush comes before reading, so each file holds the line exactly once.
TEST(LogFileWin, TeeWritesTheLogAndTheConsoleSide) {
    const TempFolder folder;
    std::error_code error;
    File log = File::openForAppend("logs/run.log", error);
    File console = File::openForAppend("console.txt", error);
    ASSERT_FALSE(error);
    launcher::LogAndOutput tee(&console, log);
    tee.write(":launcher: line\n");
    tee.write("");
    tee.flush();
    EXPECT_EQ(readAll("logs/run.log"), ":launcher: line\n");
    EXPECT_EQ(readAll("console.txt"), ":launcher: line\n");
}
