// runtime_host <home> <search folder>... -- <argument>...
// Drives the runtime as the start-up program does (configure, start, run
// the bootstrap, shut down) and ends with the same exit code, for the
// runtime tests on this system.
#include "runtime/morvart.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    int separator = 2;
    while (separator < argc && std::strcmp(argv[separator], "--") != 0)
        ++separator;
    if (argc < 2 || separator + 1 >= argc) {
        std::fputs("usage: runtime_host <home> <search folder>... -- <argument>...\n", stderr);
        return 2;
    }
    morvart_config* config = morvart_config_new_isolated();
    bool configured = config && morvart_config_set_home(config, argv[1]) == MORVART_OK &&
                      morvart_config_set_program_name(config, argv[separator + 1]) == MORVART_OK;
    for (int i = 2; configured && i < separator; ++i)
        configured = morvart_config_append_search_path(config, argv[i]) == MORVART_OK;
    configured = configured && morvart_config_set_argv(config, argc - separator - 1,
                                                       argv + separator + 1) == MORVART_OK;
    const bool started = configured && morvart_start(config) == MORVART_OK;
    morvart_config_free(config);
    if (!started) {
        std::fputs("runtime_host: the runtime did not start\n", stderr);
        return 2;
    }
    const int exitCode = morvart_run_bootstrap();
    return morvart_shutdown() == MORVART_OK ? exitCode : 1;
}
