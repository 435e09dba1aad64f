/*
 * Implements ModuleLibrary with the dl functions. open wraps a dlopen handle, and symbol looks
 * names up with dlsym. release closes the handle and clears it, so a moved-from or released object
 * never closes it twice.
 */
#include "runtime/ModuleLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace morvart {

std::string ModuleLibrary::fileNameOf(std::string_view name) {
    return std::string(name) + ".so";
}

std::string ModuleLibrary::join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.ends_with('/'))
        path += '/';
    path += name;
    return path;
}

bool ModuleLibrary::isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<ModuleLibrary> ModuleLibrary::open(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved symbol fail the open itself, with dlerror's reason.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        error = reason ? reason : "unknown error";
        return std::nullopt;
    }
    return ModuleLibrary(handle);
}

void ModuleLibrary::release() {
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

ModuleLibrary::Symbol ModuleLibrary::symbol(const char* name) const {
    return reinterpret_cast<Symbol>(::dlsym(m_handle, name));
}

}  // namespace morvart
