/*
 * Starts a program through CreateProcessW and tracks it as a ChildProcess whose m_handle holds the
 * process handle, or -1 when none is held. start builds a command line, inheritable handles for
 * the three standard streams, an attribute list that limits inheritance to exactly those handles,
 * an optional Unicode environment block and a working folder. wait and poll read the exit code
 * once the process has ended, then close the handle through release. kill terminates the process
 * but keeps the handle, so its code can still be collected.
 */
#include "launcher/platform/Spawn.h"

#include "launcher/text/WinText.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <utility>

namespace launcher::platform {

namespace {

using win::widen;

// Pairs the calling thread's last Windows error with its text. It must be called right after the
// failing call, before another API call can replace the code.
SpawnError lastError() {
    const DWORD code = GetLastError();
    return {static_cast<int>(code), win::errorText(code)};
}

// GetStdHandle and CreateFileW signal a missing handle differently, with null or
// INVALID_HANDLE_VALUE, so both count as unusable.
bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// An inheritable duplicate of one of the launcher's standard handles, for
// the child only; closed with the object.
class InheritableHandle final {
public:
    // Duplicates the handle into this process with bInheritHandle TRUE and the same access. An
    // unusable source leaves m_handle null, which get() reports as null.
    explicit InheritableHandle(HANDLE source) {
        if (usable(source))
            DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &m_handle, 0, TRUE,
                            DUPLICATE_SAME_ACCESS);
    }
    // Takes an inheritable handle that was opened for the child.
    static InheritableHandle adopt(HANDLE opened) {
        // Built from null so nothing is duplicated; the opened handle is taken over and closed by
        // the destructor.
        InheritableHandle handle(nullptr);
        handle.m_handle = opened;
        return handle;
    }
    // The moved-from object is left null, so the handle is closed only once.
    InheritableHandle(InheritableHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)) {}
    ~InheritableHandle() {
        if (usable(m_handle))
            CloseHandle(m_handle);
    }
    InheritableHandle(const InheritableHandle&) = delete;
    InheritableHandle& operator=(const InheritableHandle&) = delete;

    HANDLE get() const { return usable(m_handle) ? m_handle : nullptr; }

private:
    HANDLE m_handle = nullptr;
};

// The list was allocated as a char array, so it is freed as one after the system has cleaned it
// up.
struct AttributeListDelete {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
        DeleteProcThreadAttributeList(list);
        delete[] reinterpret_cast<char*>(list);
    }
};
using AttributeList = std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDelete>;

// An attribute list that lets the child inherit exactly these handles.
AttributeList handleList(std::vector<HANDLE>& handles) {
    // The first call only reports the size needed for one attribute; its failure is expected.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* memory = new char[size];
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory);
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        delete[] memory;
        return nullptr;
    }
    AttributeList owned(list);
    // The list keeps a pointer into handles rather than a copy. The vector must therefore outlive
    // the list and the CreateProcessW call that uses it.
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr))
        return nullptr;
    return owned;
}

// A stream of the child: an inheritable duplicate of the launcher's own
// handle, or the null device or a file opened inheritable for it; nothing
// when that cannot be opened (GetLastError tells why).
std::unique_ptr<InheritableHandle> childStream(const SpawnOptions::Stream& stream, DWORD standard,
                                               bool input) {
    using Kind = SpawnOptions::Stream::Kind;
    // An unusable launcher handle still gives an object, whose get() is null, so a missing
    // standard handle is not an error.
    if (stream.kind == Kind::Inherit)
        return std::make_unique<InheritableHandle>(GetStdHandle(standard));
    // The handle is inheritable from the moment it is opened, so it can go into the handle list
    // without a duplicate.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring path = stream.kind == Kind::NullDevice ? L"NUL" : widen(stream.path);
    // Input and the null device must already exist, while an output file is created or truncated.
    // Other processes may go on reading and writing the file.
    const HANDLE opened = CreateFileW(
        path.c_str(), input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &inheritable, input || stream.kind == Kind::NullDevice ? OPEN_EXISTING : CREATE_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!usable(opened))
        return nullptr;
    return std::make_unique<InheritableHandle>(InheritableHandle::adopt(opened));
}

// "NAME=value" entries as a Unicode environment block.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
    // Example: {"A=1", "B=2"} becomes A=1, NUL, B=2, NUL, then the closing NUL.
    std::wstring block;
    for (const auto& entry : entries) {
        block += widen(entry);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

}  // namespace

// Closing the handle only ends this object's tracking; the child is not waited for.
void ChildProcess::release() {
    if (m_handle == -1)
        return;
    // Closing the handle leaves the child running.
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
}

std::optional<SpawnError> ChildProcess::start(const std::vector<std::string>& arguments,
                                              const SpawnOptions& options) {
    if (m_handle != -1)
        return SpawnError{ERROR_BUSY, "a child process is already running"};
    if (arguments.empty() || arguments.front().empty())
        return SpawnError{ERROR_INVALID_PARAMETER, "no program to start"};
    if (auto why = nulInStart(arguments, options))
        return SpawnError{ERROR_INVALID_PARAMETER, std::move(*why)};

    // The application name is given, so the command line's first word is
    // never searched for; the command line itself is what the child parses.
    const std::wstring application = widen(arguments.front());
    // Needs writable storage, because CreateProcessW may change the command-line buffer it is
    // given.
    std::wstring commandLine =
        widen(options.verbatimArguments ? windowsVerbatimCommandLine(arguments)
                                        : windowsCommandLine(arguments));

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(info);
    if (options.hideWindow) {
        info.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        info.StartupInfo.wShowWindow = SW_HIDE;
    }

    // Streams are made one after another. An early return closes those already made through their
    // owners.
    const auto inputHandle = childStream(options.standardInput, STD_INPUT_HANDLE, true);
    if (!inputHandle)
        return lastError();
    const auto outputHandle = childStream(options.standardOutput, STD_OUTPUT_HANDLE, false);
    if (!outputHandle)
        return lastError();
    std::unique_ptr<InheritableHandle> errorHandle;
    // When the streams are joined, no stderr handle is made, and the error reference below aliases
    // the output handle.
    if (!options.joinStderrToStdout) {
        errorHandle = childStream(options.standardError, STD_ERROR_HANDLE, false);
        if (!errorHandle)
            return lastError();
    }
    const InheritableHandle& input = *inputHandle;
    const InheritableHandle& output = *outputHandle;
    const InheritableHandle& error = errorHandle ? *errorHandle : output;
    std::vector<HANDLE> inherited;
    // Null handles are left out, and each handle is listed once, since stderr may share stdout's
    // handle.
    for (const HANDLE handle : {input.get(), output.get(), error.get()}) {
        if (handle && std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
            inherited.push_back(handle);
    }
    DWORD flags = options.newSession ? CREATE_NEW_PROCESS_GROUP : 0;
    BOOL inherit = FALSE;
    AttributeList attributes;
    // If no standard handle is usable, the startup info names none and inheritance stays off.
    if (!inherited.empty()) {
        info.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = input.get();
        info.StartupInfo.hStdOutput = output.get();
        info.StartupInfo.hStdError = error.get();
        // Only the standard handles, not every inheritable handle of the
        // launcher.
        attributes = handleList(inherited);
        if (!attributes)
            return lastError();
        info.lpAttributeList = attributes.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        inherit = TRUE;
    }

    // Without an environment, a null block is passed and the child gets a copy of the launcher's.
    std::wstring environment;
    if (options.environment) {
        environment = environmentBlock(*options.environment);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    // Stays empty when no folder is asked for. Null is passed in that case, so the child starts in
    // the launcher's folder.
    const std::wstring folder = options.workingDirectory ? widen(*options.workingDirectory) : L"";

    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags,
                        options.environment ? environment.data() : nullptr,
                        options.workingDirectory ? folder.c_str() : nullptr, &info.StartupInfo,
                        &process))
        return lastError();
    // The primary thread's handle is not used, so it is closed at once; the process handle is kept
    // for waiting.
    CloseHandle(process.hThread);
    // The stream handles close when their owners go out of scope at the return; the child keeps
    // its own inherited copies.
    m_handle = reinterpret_cast<std::intptr_t>(process.hProcess);
    m_pid = process.dwProcessId;
    m_groupLeader = options.newSession;
    return std::nullopt;
}

Expected<std::int64_t, SpawnError> ChildProcess::wait() {
    using Result = Expected<std::int64_t, SpawnError>;
    if (m_handle == -1)
        return Result::failure({ERROR_INVALID_HANDLE, "no child process to wait for"});
    const HANDLE process = reinterpret_cast<HANDLE>(m_handle);
    DWORD code = 0;
    // A failed wait or code read still closes the handle, so the object has no child afterwards
    // either way.
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &code)) {
        auto failure = lastError();
        release();
        return Result::failure(std::move(failure));
    }
    release();
    // The whole DWORD: statuses such as 0xC0000005 are no negative numbers.
    return static_cast<std::int64_t>(code);
}

Expected<std::optional<std::int64_t>, SpawnError> ChildProcess::poll() {
    using Result = Expected<std::optional<std::int64_t>, SpawnError>;
    if (m_handle == -1)
        return Result::failure({ERROR_INVALID_HANDLE, "no child process to wait for"});
    const HANDLE process = reinterpret_cast<HANDLE>(m_handle);
    // Ask whether it has ended before reading the code: a process may end
    // with 259, the value GetExitCodeProcess also gives while it runs.
    const DWORD state = WaitForSingleObject(process, 0);
    // WAIT_TIMEOUT on a zero wait means the process is still running, and the handle stays open.
    if (state == WAIT_TIMEOUT)
        return std::optional<std::int64_t>{};
    DWORD code = 0;
    if (state != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
        auto failure = lastError();
        release();
        return Result::failure(std::move(failure));
    }
    release();
    return std::optional<std::int64_t>{static_cast<std::int64_t>(code)};
}

std::optional<SpawnError> ChildProcess::kill() {
    if (m_handle == -1)
        return SpawnError{ERROR_INVALID_HANDLE, "no child process to end"};
    // The process ends with exit code 1. The handle is kept, so wait or poll can still collect
    // that code. Only this one process is ended, whatever m_groupLeader says.
    if (!TerminateProcess(reinterpret_cast<HANDLE>(m_handle), 1))
        return lastError();
    return std::nullopt;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    // The block is a run of NUL-terminated NAME=value strings ended by an empty one. Each string
    // is narrowed, then the block is freed.
    wchar_t* block = GetEnvironmentStringsW();
    if (!block)
        return entries;
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
        entries.push_back(win::narrow(entry));
    FreeEnvironmentStringsW(block);
    return entries;
}

}  // namespace launcher::platform
