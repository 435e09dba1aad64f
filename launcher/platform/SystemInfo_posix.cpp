/*
 * Answers the system queries on POSIX systems. uname gives the system text and machine, sysctl the
 * macOS version, and the C library's signal table the signal names. Program search walks PATH, and
 * the Windows-only queries give empty results.
 */
#include "launcher/platform/SystemInfo.h"

#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace launcher::platform {

// A failing uname gives "unknown". Otherwise the result is sysname, release and version joined by
// spaces.
std::string systemText() {
    utsname names{};
    if (::uname(&names) != 0)
        return "unknown";
    return std::string(names.sysname) + " " + names.release + " " + names.version;
}

std::string machineName() {
    utsname names{};
    if (::uname(&names) != 0)
        return "unknown";
    return names.machine;
}

std::string macVersion() {
#if defined(__APPLE__)
    char version[64] = {};
    // One byte is held back, so the buffer stays NUL-terminated even if sysctl fills the rest.
    std::size_t size = sizeof(version) - 1;
    if (::sysctlbyname("kern.osproductversion", version, &size, nullptr, 0) == 0)
        return std::string(version, ::strnlen(version, sizeof(version) - 1));
#endif
    return {};
}

std::optional<std::string> signalName(long long number) {
    // Only numbers 1 to NSIG - 1 name signals; 0, negatives and larger values give nothing.
    if (number <= 0 || number >= NSIG)
        return std::nullopt;
#if defined(__APPLE__)
    const char* name = sys_signame[number];
#else
    const char* name = ::sigabbrev_np(static_cast<int>(number));
#endif
    if (!name || !*name)
        return std::nullopt;
    // The table gives the name without its prefix, and in lowercase on macOS. So "segv" and "SEGV"
    // both become "SIGSEGV".
    std::string spelled = "SIG";
    for (const char* c = name; *c; ++c)
        spelled += (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
    return spelled;
}

std::vector<std::string> displayAdapterNames() {
    return {};
}

std::string windowsFolder() {
    return {};
}

std::tm localTime(std::time_t time) {
    std::tm parts{};
    ::localtime_r(&time, &parts);
    return parts;
}

Expected<std::string, SearchError> findProgram(const std::string& name) {
    const char* searchPath = std::getenv("PATH");
    std::string_view rest = searchPath ? searchPath : "";
    // Example: PATH "bin::/usr/bin" with name "tool" skips "bin" and the empty entry, then tests
    // "/usr/bin/tool".
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = std::string(folder) + "/" + name;
        struct stat info {};
        // The first regular file the launcher may execute wins. A directory or a non-executable
        // file with that name is passed over.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // Every miss, including an unset PATH, gives ENOENT.
    return Expected<std::string, SearchError>::failure({ENOENT, ::strerror(ENOENT)});
}

}  // namespace launcher::platform
