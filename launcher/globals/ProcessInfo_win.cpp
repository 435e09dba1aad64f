/*
 * Windows versions of the process queries, using the wide system calls and converting with
 * win::narrow and win::widen at the edges.
 */
#include "launcher/globals/ProcessInfo.h"

#include "launcher/text/WinText.h"

#include <windows.h>

#include <shellapi.h>
#include <stdlib.h>

#include <memory>

namespace launcher::platform {

namespace {

struct LocalFreeDeleter {
    void operator()(wchar_t** block) const { ::LocalFree(block); }
};

}  // namespace

std::vector<std::string> processArguments() {
    int count = 0;
    // CommandLineToArgvW returns one LocalAlloc block, which the deleter frees on every return
    // path.
    const std::unique_ptr<wchar_t*, LocalFreeDeleter> argv(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> args;
    if (!argv)
        return args;
    for (int i = 0; i < count; ++i)
        args.push_back(win::narrow(argv.get()[i]));
    // The program's own path, not the name it was started by.
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0)
            break;
        // A result equal to the buffer size means the path was cut short; the buffer then doubles
        // from MAX_PATH (260, 520 and so on), and after a try at 33280 characters the loop gives
        // up, leaving the first argument as the command line gave it.
        if (length < self.size()) {
            self.resize(length);
            if (!args.empty())
                args.front() = win::narrow(self);
            break;
        }
        if (self.size() >= 32768)
            break;
        self.resize(self.size() * 2);
    }
    return args;
}

std::optional<std::string> environmentVariable(const char* name) {
    const std::wstring wideName = win::widen(name);
    // Asked with no buffer, the call returns the size needed including the terminator, or 0 when
    // the variable is not there.
    const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0)
        return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    // A result not below the buffer size means the value grew between the two calls; it is then
    // reported as not set.
    if (length >= needed)
        return std::nullopt;
    value.resize(length);
    return win::narrow(value);
}

// Both the process's environment block, which child processes inherit, and
// the C runtime's copy, which getenv reads.
bool setEnvironmentVariable(const char* name, const std::string& value) {
    const std::wstring wideName = win::widen(name);
    const std::wstring wideValue = win::widen(value);
    const bool block = ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != 0;
    // The C runtime takes an empty value as removal; the block keeps it.
    const bool runtime =
        wideValue.empty() || ::_wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
    return block && runtime;
}

bool unsetEnvironmentVariable(const char* name) {
    const std::wstring wideName = win::widen(name);
    // Removing a variable that is not there counts as success.
    const bool block = ::SetEnvironmentVariableW(wideName.c_str(), nullptr) != 0 ||
                       ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    const bool runtime = ::_wputenv_s(wideName.c_str(), L"") == 0;
    return block && runtime;
}

void ignoreBrokenPipes() {}

}  // namespace launcher::platform
