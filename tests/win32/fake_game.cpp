// A stand-in game for the Win32 tests. It writes what it was given into
// game-seen.txt in its working folder: its command line, then the values of
// MORVA_PLAYCOOKIE and MORVA_GAMESERVER and how many environment entries
// carry the token's name in any case. With FAKE_GAME_WAIT set it then
// waits until the file "go" exists. It ends with the exit status in
// FAKE_GAME_EXIT (hexadecimal; 0 when unset).
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

int tokenEntries() {
    int count = 0;
    wchar_t* block = GetEnvironmentStringsW();
    const std::wstring wanted = L"morva_playcookie=";
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
        std::wstring start(entry, std::min(std::wcslen(entry), wanted.size()));
        for (auto& c : start)
            c = static_cast<wchar_t>(std::towlower(c));
        count += start == wanted ? 1 : 0;
    }
    FreeEnvironmentStringsW(block);
    return count;
}

}  // namespace

int main() {
    const std::wstring seen =
        std::wstring(GetCommandLineW()) + L"\n" + variable(L"MORVA_PLAYCOOKIE") + L"\n" +
        variable(L"MORVA_GAMESERVER") + L"\n" + std::to_wstring(tokenEntries()) + L"\n";
    const HANDLE file = CreateFileW(L"game-seen.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    WriteFile(file, seen.data(), static_cast<DWORD>(seen.size() * sizeof(wchar_t)), &wrote,
              nullptr);
    CloseHandle(file);
    if (!variable(L"FAKE_GAME_WAIT").empty()) {
        while (GetFileAttributesW(L"go") == INVALID_FILE_ATTRIBUTES)
            Sleep(10);
    }
    ExitProcess(static_cast<UINT>(std::wcstoul(variable(L"FAKE_GAME_EXIT").c_str(), nullptr, 16)));
}
