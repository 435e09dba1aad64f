// A stand-in for the entry module MORVALauncher, for the start-up and
// runtime tests. Its main records the working folder and the argument list
// that the runtime hands over in entry-record.txt, writes one line to each
// standard stream, and returns the number in entry-exit-code.txt (0 without
// that file). Both files are in the working folder.
//
// Built in variants: STANDIN_WITHOUT_MAIN exports no main, STANDIN_THROWS
// has a main that ends with an exception.
#include "runtime/morvart.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

std::string workingFolder() {
    const std::u8string folder = std::filesystem::current_path().u8string();
    return std::string(folder.begin(), folder.end());
}

int run() {
    {
        std::ofstream record("entry-record.txt", std::ios::binary | std::ios::trunc);
        record << "cwd=" << workingFolder() << "\n";
        for (int i = 0; i < morvart_argc(); ++i)
            record << "arg=" << morvart_argv(i) << "\n";
    }
    std::fputs("standin: output\n", stdout);
    std::fflush(stdout);
    std::fputs("standin: error report\n", stderr);
    int exitCode = 0;
    std::ifstream("entry-exit-code.txt") >> exitCode;
    return exitCode;
}

}  // namespace

#if defined(STANDIN_WITHOUT_MAIN)
extern "C" STANDIN_EXPORT int not_main() {
    return run();
}
#elif defined(STANDIN_THROWS)
STANDIN_EXPORT int main() {
    run();
    throw std::runtime_error("stand-in failure");
}
#else
STANDIN_EXPORT int main() {
    return run();
}
#endif
