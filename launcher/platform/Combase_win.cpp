#include "launcher/platform/Combase.h"

#include "launcher/text/WinText.h"

#include <windows.h>

#include <optional>
#include <string>

namespace launcher::platform {
namespace {

using winrt::EntryPoints;
using winrt::Result;

// Sets `slot` to the entry point `name`; an error when combase lacks it.
template <class Function>
std::optional<winrt::WinRtError> bind(HMODULE module, const char* name, Function& slot) {
    const FARPROC address = GetProcAddress(module, name);
    if (!address)
        return winrt::WinRtError{std::string("combase.dll has no ") + name + ": " +
                                 win::errorText(GetLastError())};
    // Through the generic function type, which converts to any other.
    slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return std::nullopt;
}

}  // namespace

Result<EntryPoints> bindCombase() {
    // From the system folder only: the program's folder is the game folder.
    // The library stays loaded: the entry points are never unbound.
    const HMODULE module = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return Result<EntryPoints>::failure(
            {"combase.dll could not be loaded: " + win::errorText(GetLastError())});
    EntryPoints entryPoints{};
    for (const auto& error : {bind(module, "WindowsCreateString", entryPoints.create_string),
                              bind(module, "WindowsDeleteString", entryPoints.delete_string),
                              bind(module, "RoGetActivationFactory", entryPoints.get_factory)}) {
        if (error)
            return Result<EntryPoints>::failure(*error);
    }
    return entryPoints;
}

}  // namespace launcher::platform
