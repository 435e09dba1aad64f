// run_without_console <command line>: runs the command line as a process
// without standard handles, as a program started from Explorer is, waits
// for it (at most 60 s) and ends with its exit code (124 when it had to be
// ended). The rest of this program's own command line is passed on as it
// is, so the child sees exactly the quoting that the test wrote.
#include <windows.h>

#include <string>

namespace {

const wchar_t* afterFirstArgument(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

}  // namespace

int wmain() {
    std::wstring commandLine = afterFirstArgument(::GetCommandLineW());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three handles null
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                          nullptr, nullptr, &startup, &process))
        return 125;
    ::CloseHandle(process.hThread);
    DWORD exitCode = 124;
    if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process.hProcess, &exitCode);
    else
        ::TerminateProcess(process.hProcess, 124);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
