// The entry module's export: the launcher's runtime loads this module by
// name and calls its main with no arguments. The argument list is the one
// that the start-up program handed to the runtime, its own path first.
#include "MORVALauncher/EntryRoutine.h"
#include "runtime/morvart.h"

#include <string>
#include <vector>

#if defined(_WIN32)
#define ENTRY_EXPORT __declspec(dllexport)
#else
#define ENTRY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ENTRY_EXPORT int main() {
    std::vector<std::string> args;
    for (int i = 0; i < morvart_argc(); ++i)
        args.emplace_back(morvart_argv(i));
    return launcher::entry::main(args);
}
