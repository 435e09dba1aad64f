#include "launcher/platform/SystemInfo.h"

#include "launcher/text/WinText.h"

#include <windows.h>

#include <cwchar>

namespace launcher::platform {

namespace {

// RtlGetVersion tells the real version; GetVersionEx answers what the
// program's manifest claims.
std::optional<RTL_OSVERSIONINFOW> realVersion() {
    using RtlGetVersionCall = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return std::nullopt;
    // Through a generic function pointer: the address has the call's real type.
    const auto call = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!call || call(&info) != 0)
        return std::nullopt;
    return info;
}

}  // namespace

std::string systemText() {
    const auto version = realVersion();
    if (!version)
        return "Windows";
    const std::string number = std::to_string(version->dwMajorVersion) + "." +
                               std::to_string(version->dwMinorVersion) + "." +
                               std::to_string(version->dwBuildNumber);
    // Windows 11 kept the major version 10; its builds start at 22000.
    const std::string release = version->dwMajorVersion == 10 && version->dwBuildNumber >= 22000
                                    ? "11"
                                    : std::to_string(version->dwMajorVersion);
    return "Windows " + release + " " + number;
}

std::string machineName() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "AMD64";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "ARM64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        default:
            return "unknown";
    }
}

std::string macVersion() {
    return {};
}

std::optional<std::string> signalName(long long) {
    return std::nullopt;
}

std::vector<std::string> displayAdapterNames() {
    static_assert(sizeof(DISPLAY_DEVICEW) == 840);
    std::vector<std::string> names;
    // One record for every call, its size set once, as the system expects.
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    for (DWORD index = 0; EnumDisplayDevicesW(nullptr, index, &device, 0); ++index) {
        const std::size_t length =
            wcsnlen(device.DeviceString, sizeof(device.DeviceString) / sizeof(wchar_t));
        names.push_back(win::narrow(std::wstring(device.DeviceString, length)));
    }
    return names;
}

std::string windowsFolder() {
    // The system's own folder, also for a user of a terminal server whose
    // GetWindowsDirectory is a private one.
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return {};
    return win::narrow(std::wstring(folder, length));
}

std::tm localTime(std::time_t time) {
    std::tm parts{};
    localtime_s(&parts, &time);
    return parts;
}

Expected<std::string, SearchError> findProgram(const std::string&) {
    // Windows programs are started by their full paths.
    return Expected<std::string, SearchError>::failure(
        {ERROR_FILE_NOT_FOUND, win::errorText(ERROR_FILE_NOT_FOUND)});
}

}  // namespace launcher::platform
