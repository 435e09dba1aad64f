#include "launcher/platform/ObjcRuntime.h"

namespace launcher::objc {

// No Objective-C runtime on Windows: everything that needs one degrades.
Expected<void*> loadLibrary(const std::string&) {
    return Expected<void*>::failure(std::string("not macOS"));
}

void* librarySymbol(void*, const char*) {
    return nullptr;
}

}  // namespace launcher::objc
