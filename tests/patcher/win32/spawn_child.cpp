// A child program of the spawn tests under wine:
//   spawn_child args FILE ARGS...  writes ARGS, as both the C runtime and
//                                  CommandLineToArgvW parsed them, to FILE
//   spawn_child exit CODE          ends with CODE (any 32-bit value)
//   spawn_child handle VALUE       signals the event VALUE names when this
//                                  process holds it as a handle
//   spawn_child mark FILE          writes "real" to FILE
#include "launcher/text/WinText.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool writeFile(const wchar_t* path, const std::string& bytes) {
    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 64;
    const std::wstring mode = argv[1];
    if (mode == L"exit")
        ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0)));
    if (mode == L"handle") {
        // The value may name another object of this process: only the
        // parent's event, signalled here, shows that it was inherited.
        const auto value = static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 0));
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            SetEvent(reinterpret_cast<HANDLE>(value));
        return 0;
    }
    if (mode == L"mark")
        return writeFile(argv[2], "real") ? 0 : 2;
    if (mode == L"args") {
        // Each argument ends with a NUL; the two parsings are apart by
        // another NUL.
        std::string bytes;
        for (int i = 3; i < argc; ++i)
            bytes += launcher::platform::win::narrow(argv[i]) + '\0';
        bytes += '\0';
        int count = 0;
        wchar_t** parsed = CommandLineToArgvW(GetCommandLineW(), &count);
        for (int i = 3; parsed && i < count; ++i)
            bytes += launcher::platform::win::narrow(parsed[i]) + '\0';
        LocalFree(parsed);
        return writeFile(argv[2], bytes) ? 0 : 2;
    }
    return 64;
}
