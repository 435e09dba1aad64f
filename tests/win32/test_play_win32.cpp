// The game's start and the support log on Windows (run under wine64 here):
// CreateProcessW with the game's path and environment, exit statuses that
// survive unchanged, the display adapters, and logs read while their
// writers hold them open.
#include "launcher/platform/SystemInfo.h"
#include "launcher/play/GameStart.h"
#include "launcher/play/SupportBundle.h"
#include "launcher/text/WinText.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

using namespace launcher;
namespace fs = std::filesystem;

namespace {

// A distinctive value, so that tests can look for the token in what the game saw and make sure it
// is absent from error messages.
const std::string TOKEN = "token-SENTINEL-77aa";

// The folder of the test executable, where fake_game.exe is expected to sit.
fs::path besideTheTest(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / name;
}

// A fresh folder with a blank in its name, made the working folder.
class GameFolder : public ::testing::Test {
protected:
    // The folder name holds a blank, the process id and the tick count, so repeated or parallel
    // runs get separate folders; it becomes the working folder because the fake game writes
    // game-seen.txt and waits for "go" by relative name.
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_folder = fs::path(temp) / (L"Velmora Game " + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(GetTickCount64()));
        fs::create_directories(m_folder);
        wchar_t previous[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, previous);
        m_previous = previous;
        SetCurrentDirectoryW(m_folder.c_str());
    }
    void TearDown() override {
        // The old working folder is restored before removal, since the folder in use as the
        // working folder may not be removable on Windows.
        SetCurrentDirectoryW(m_previous.c_str());
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
        // These variables were set in this test process's own environment, which later game starts
        // would inherit, so each test clears them.
        for (const wchar_t* name : {L"FAKE_GAME_EXIT", L"FAKE_GAME_WAIT", L"morva_playcookie"})
            SetEnvironmentVariableW(name, nullptr);
    }

    std::string folder() const { return platform::win::narrow(m_folder.wstring()); }
    void installGame(const wchar_t* name) const {
        fs::copy_file(besideTheTest(L"fake_game.exe"), m_folder / name);
    }
    // Every plan starts on Windows from the fixture folder with TOKEN and "gs.test:7" as the login
    // and a copy of the current environment; only the distribution changes.
    GameStart plan(const char* distribution) const {
        return gameStart(Platform::Windows, folder(), distribution, "", {TOKEN, "gs.test:7"},
                         platform::currentEnvironment());
    }
    // Polls until the game ends (at most 30 s).
    static std::optional<std::int64_t> awaitExit(GameProcess& game) {
        // 3000 polls 10 ms apart give the 30 s limit.
        for (int i = 0; i < 3000; ++i) {
            if (const auto code = game.poll())
                return code;
            Sleep(10);
        }
        return std::nullopt;
    }
    std::wstring seen() const {
        std::ifstream file(m_folder / L"game-seen.txt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        // The fake game writes raw wchar_t bytes with no byte order mark; dividing by
        // sizeof(wchar_t) drops a trailing odd byte.
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                            bytes.size() / sizeof(wchar_t));
    }

    fs::path m_folder;
    fs::path m_previous;
};

TEST_F(GameFolder, ExitStatusesSurviveUnchanged) {
    installGame(L"morva.exe");
    // Each status reaches the fake game in hexadecimal through FAKE_GAME_EXIT. Values with the top
    // bit set must come back positive: 0xC0000005 must read as 3221225477, not as the signed
    // -1073741819.
    for (const std::uint32_t status : {0u, 1u, 0xC0000005u, 259u, 0x40010004u, 0xE06D7363u}) {
        std::wstringstream hex;
        hex << std::hex << status;
        SetEnvironmentVariableW(L"FAKE_GAME_EXIT", hex.str().c_str());
        auto game = startGame(plan(""));
        ASSERT_TRUE(game) << game.error().message;
        EXPECT_EQ(awaitExit(*game.value()), static_cast<std::int64_t>(status)) << hex.str().size();
        // A second poll after the exit still returns the same code.
        EXPECT_EQ(game.value()->poll(), static_cast<std::int64_t>(status));
    }
    // 3221225477 is 0xC0000005 in decimal.
    EXPECT_EQ(SupportBundle::describe_exit(3221225477, Platform::Windows),
              "Windows error 0xC0000005 (access violation)");
}

TEST_F(GameFolder, TheGameGetsItsPathAndTheTokenOnlyThroughItsEnvironment) {
    installGame(L"morva_test.exe");
    // A stale entry in other case: Windows names are one name.
    SetEnvironmentVariableW(L"morva_playcookie", L"stale");
    auto game = startGame(plan("test"));
    ASSERT_TRUE(game) << game.error().message;
    EXPECT_EQ(awaitExit(*game.value()), 0);
    // The command line holds only the quoted game path. The count of 1 shows the stale lower-case
    // entry was replaced rather than kept beside the new one.
    const std::wstring expected = L"\"" + (m_folder / L"morva_test.exe").wstring() + L"\"\n" +
                                  platform::win::widen(TOKEN) + L"\ngs.test:7\n1\n";
    EXPECT_EQ(seen(), expected);
    wchar_t value[64] = {};
    // Starting the game left the test process's own environment alone: MORVA_GAMESERVER is still
    // unset and MORVA_PLAYCOOKIE, found whatever its case, still reads "stale".
    EXPECT_EQ(GetEnvironmentVariableW(L"MORVA_GAMESERVER", value, 64), 0u);
    GetEnvironmentVariableW(L"MORVA_PLAYCOOKIE", value, 64);
    EXPECT_EQ(std::wstring(value), L"stale");
}

TEST_F(GameFolder, WhileRunningNoCodeThenOneForEveryPoller) {
    installGame(L"morva.exe");
    SetEnvironmentVariableW(L"FAKE_GAME_WAIT", L"1");
    SetEnvironmentVariableW(L"FAKE_GAME_EXIT", L"103");
    auto started = startGame(plan(""));
    ASSERT_TRUE(started) << started.error().message;
    const auto game = started.value();
    // Gives the game time to start; FAKE_GAME_WAIT keeps it waiting for "go", so it must still be
    // running.
    Sleep(50);
    EXPECT_TRUE(game->isRunning());
    std::optional<std::int64_t> fromThread;
    // Two pollers at once, this thread and the watcher, must each receive the code; "103" is read
    // as hexadecimal, giving 0x103.
    std::thread watcher([&] { fromThread = awaitExit(*game); });
    std::ofstream(m_folder / L"go").put('x');
    const auto fromHere = awaitExit(*game);
    watcher.join();
    EXPECT_EQ(fromHere, 0x103);
    EXPECT_EQ(fromThread, 0x103);
}

// The environment block is NUL-separated: a NUL in the token would make
// variables of its own that come before, and win over, the real ones.
TEST_F(GameFolder, ATokenHoldingANulStartsNoGame) {
    installGame(L"morva.exe");
    // The length 35 is 3 for "tok", 1 for the NUL and 31 for the rest; the explicit length keeps
    // the string from ending at the NUL.
    const GameLogin login{std::string("tok\0MORVA_GAMESERVER=evil.example:1", 35), "gs.test:7"};
    const auto game = startGame(
        gameStart(Platform::Windows, folder(), "", "", login, platform::currentEnvironment()));
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error().code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(game.error().message,
              "the environment entry 'MORVA_PLAYCOOKIE' holds a NUL character");
    // No game-seen.txt means the game never started.
    EXPECT_FALSE(fs::exists(m_folder / L"game-seen.txt"));
}

// No game is installed, so the error code is the system's own file-not-found.
TEST_F(GameFolder, AMissingGameIsTheSystemsError) {
    const auto game = startGame(plan("dev"));
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(game.error().message.empty());
    EXPECT_EQ(game.error().message.find(TOKEN), std::string::npos);
}

TEST_F(GameFolder, TheSupportLogReadsLogsThatAreBeingWritten) {
    fs::create_directories(m_folder / L"logs" / L"launcher");
    // The game keeps its log open for writing, sharing reading and writing.
    const HANDLE writer = CreateFileW((m_folder / L"logs" / L"morva-1.log").c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(writer, "game running\r\n", 14, &wrote, nullptr);
    std::ofstream(m_folder / L"logs" / L"launcher" / L"launcher-240501_134500.log") << "run\n";

    SupportBundle::Environment environment = SupportBundle::systemEnvironment(std::nullopt);
    const auto path =
        SupportBundle::build(folder() + "/Desktop", 0xC0000005, "Server v1", "", environment);
    CloseHandle(writer);
    ASSERT_TRUE(path) << path.error().message;
    // The desktop is used as given, forward slash included, and the file name is joined to it with
    // a backslash.
    EXPECT_EQ(path.value().rfind(folder() + "/Desktop\\MORVA-support-", 0), 0u) << path.value();
    std::ifstream file(fs::path(platform::win::widen(path.value())), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    const std::string rule(78, '=');
    EXPECT_NE(text.find("Game exit:       Windows error 0xC0000005 (access violation)\n"),
              std::string::npos);
    EXPECT_NE(text.find("System:          Windows "), std::string::npos);
    // Wine lists one display device with a description.
    const auto devices = platform::displayAdapterNames();
    ASSERT_FALSE(devices.empty());
    EXPECT_NE(text.find("Graphics:        " + devices.front() + "\n"), std::string::npos) << text;
    // Logs are listed by path relative to the game folder, with backslashes, the game's log before
    // the launcher's.
    EXPECT_NE(
        text.find("Logs:\n  logs\\morva-1.log\n  logs\\launcher\\launcher-240501_134500.log\n"),
        std::string::npos)
        << text;
    // Each log's text follows its name between two lines of 78 "=", with the game log's "\r\n"
    // kept as written.
    EXPECT_NE(text.find("\n" + rule + "\nlogs\\morva-1.log\n" + rule + "\ngame running\r\n\n"),
              std::string::npos)
        << text;

    // Explorer is taken from the Windows folder, never searched for.
    const auto command =
        SupportBundle::reveal_command(Platform::Windows, path.value(), environment.windowsFolder());
    EXPECT_NE(GetFileAttributesW(platform::win::widen(command.front()).c_str()),
              INVALID_FILE_ATTRIBUTES)
        << command.front();
    EXPECT_EQ(command.back().find('/'), std::string::npos);
}

// A name that is taken, by a file or a folder, is left as it is: the
// support log takes the next free name.
TEST_F(GameFolder, TheSupportLogNeverWritesOverWhatHasItsName) {
    SupportBundle::Environment environment = SupportBundle::systemEnvironment(std::nullopt);
    // 2024-01-01 at midnight.
    environment.now = [] {
        std::tm time{};
        time.tm_year = 124;
        time.tm_mday = 1;
        return time;
    };
    const fs::path desktop = m_folder / L"Desktop";
    // The plain name is taken by a file and "-2" by a folder, so the search goes plain name, then
    // "-2", then "-3", the first free name.
    fs::create_directories(desktop / L"MORVA-support-20240101-000000-2.txt");
    std::ofstream(desktop / L"MORVA-support-20240101-000000.txt", std::ios::binary) << "precious";

    const auto path = SupportBundle::build(folder() + "\\Desktop", 1, "", "", environment);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(path.value(), folder() + "\\Desktop\\MORVA-support-20240101-000000-3.txt");
    // The file that held the plain name still has its old contents.
    std::ifstream kept(desktop / L"MORVA-support-20240101-000000.txt", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "precious");
}

}  // namespace
