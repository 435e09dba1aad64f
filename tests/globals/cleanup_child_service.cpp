// A program with the loopback service, as every test program is: its
// preinit function alone keeps OpenSSL from cleaning up at exit, though
// libcpp-httplib sets OpenSSL up before main. The exit status tells
// (OpenSslExitWatch.h); NOT_LOADED when that library is not loaded at all.
#include "tests/globals/OpenSslExitWatch.h"
#include "tests/support/LoopbackServer.h"

#include <link.h>

#include <cstddef>
#include <string_view>

namespace {

constexpr int NOT_LOADED = 95;

int isHttpLibrary(dl_phdr_info* info, std::size_t, void*) {
    return std::string_view(info->dlpi_name).find("/libcpp-httplib.so") != std::string_view::npos;
}

}  // namespace

int main() {
    {
        // What loads libcpp-httplib into a test program.
        const launcher::test::LoopbackServer service;
    }
    if (::dl_iterate_phdr(isHttpLibrary, nullptr) == 0)
        return NOT_LOADED;
    return launcher::test::watchOpenSslExit();
}
