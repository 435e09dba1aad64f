// Starts an early manifest fetch of the manifest at argv[1] (plain http, in
// development mode), waits for a line on standard input, and returns from
// main while the fetch still runs: the process must end without waiting.
#include "launcher/globals/LibraryCleanup.h"
#include "launcher/update/EarlyManifestFetch.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    // The fetch's thread may still be in libcurl when this returns.
    launcher::keepLibraryCleanupFromRacingWorkers();
    if (argc != 2)
        return 2;
    launcher::UpdaterEnvironment env;
    env.dev = true;
    env.manifestUrlTemplate = argv[1];
    env.variable = [](const char*) { return std::optional<std::string>(); };
    const launcher::EarlyManifestFetch fetch("stable", env);
    std::string line;
    std::getline(std::cin, line);
    std::cout << "returning" << std::endl;
    return 0;
}
