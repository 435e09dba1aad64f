/*
 * Implements ModuleLibrary with the Windows loader. Paths arrive as UTF-8 and are widened before
 * each call. open loads with SAFE_LOAD_FLAGS, so a library's dependencies come from its own folder
 * and the system folders. release frees the handle and clears it, so it is freed only once.
 */
#include "runtime/ModuleLibrary.h"

#include "runtime/SafeLoad_win.h"
#include "runtime/WideText_win.h"

#include <windows.h>

namespace morvart {

std::string ModuleLibrary::fileNameOf(std::string_view name) {
    return std::string(name) + ".dll";
}

std::string ModuleLibrary::join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // Both separators count, so "C:\x\" and "C:/x/" get no second separator.
    if (!path.ends_with('\\') && !path.ends_with('/'))
        path += '\\';
    path += name;
    return path;
}

bool ModuleLibrary::isFile(const std::string& path) {
    const auto wide = widen(path);
    // Text that is not UTF-8 counts as no file, so the search skips it.
    if (!wide)
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<ModuleLibrary> ModuleLibrary::open(const std::string& path, std::string& error) {
    const auto wide = widen(path);
    if (!wide) {
        error = "the path is not UTF-8";
        return std::nullopt;
    }
    HMODULE module = ::LoadLibraryExW(wide->c_str(), nullptr, SAFE_LOAD_FLAGS);
    if (!module) {
        error = systemErrorText(::GetLastError());
        return std::nullopt;
    }
    return ModuleLibrary(module);
}

void ModuleLibrary::release() {
    if (m_handle)
        ::FreeLibrary(static_cast<HMODULE>(m_handle));
    m_handle = nullptr;
}

ModuleLibrary::Symbol ModuleLibrary::symbol(const char* name) const {
    return reinterpret_cast<Symbol>(::GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

}  // namespace morvart
