/*
 * Loads libraries and finds their symbols through dlopen and dlsym.
 */
#include "launcher/platform/ObjcRuntime.h"

#include <dlfcn.h>

namespace launcher::objc {

Expected<void*> loadLibrary(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so a broken library fails here; RTLD_LOCAL leaves
    // its symbols reachable only through this handle.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        return Expected<void*>::failure(reason ? reason : path + ": could not be loaded");
    }
    return library;
}

void* librarySymbol(void* library, const char* name) {
    return ::dlsym(library, name);
}

}  // namespace launcher::objc
