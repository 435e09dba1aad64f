// Part of every program that links the loopback service. Its HTTPS library,
// libcpp-httplib, sets OpenSSL up from a load-time constructor, before main,
// which would leave OpenSSL's exit handler in place (LibraryCleanup.h). A
// program's preinit functions run before any library's constructor.
#include "launcher/globals/LibraryCleanup.h"

namespace {

void keepLibraryCleanupBeforeLibrariesStart(int, char**, char**) {
    launcher::keepLibraryCleanupFromRacingWorkers();
}

[[gnu::used, gnu::section(".preinit_array")]] void (*earlySetUp)(int, char**, char**) =
    keepLibraryCleanupBeforeLibrariesStart;

}  // namespace
