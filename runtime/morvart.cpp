// The C interface of the runtime: thin shims that keep every exception
// inside the library.
#include "runtime/morvart.h"

#include "runtime/Runtime.h"
#include "runtime/RuntimeConfig.h"

#include <new>
#include <string>
#include <vector>

// The opaque handle of the C interface wraps one RuntimeConfig; the caller owns it from
// morvart_config_new_isolated until morvart_config_free.
struct morvart_config {
    morvart::RuntimeConfig config;
};

namespace {

morvart_status status(bool ok) {
    return ok ? MORVART_OK : MORVART_FAILED;
}

// Calls a RuntimeConfig setter through a pointer to member. A null config or text fails before the
// call, and any exception becomes MORVART_FAILED.
template <class Setter>
morvart_status setText(morvart_config* config, const char* text, Setter setter) noexcept {
    if (!config || !text)
        return MORVART_FAILED;
    try {
        return status((config->config.*setter)(text));
    } catch (...) {
        return MORVART_FAILED;
    }
}

}  // namespace

extern "C" {

morvart_config* morvart_config_new_isolated(void) {
    // nothrow new gives null when memory runs out instead of throwing across the C boundary.
    return new (std::nothrow) morvart_config;
}

void morvart_config_free(morvart_config* config) {
    delete config;
}

morvart_status morvart_config_set_home(morvart_config* config, const char* folder) {
    return setText(config, folder, &morvart::RuntimeConfig::setHome);
}

morvart_status morvart_config_set_program_name(morvart_config* config, const char* path) {
    return setText(config, path, &morvart::RuntimeConfig::setProgramName);
}

morvart_status morvart_config_append_search_path(morvart_config* config, const char* folder) {
    return setText(config, folder, &morvart::RuntimeConfig::appendSearchPath);
}

morvart_status morvart_config_set_argv(morvart_config* config, int argc, const char* const* argv) {
    if (!config || argc < 1 || !argv)
        return MORVART_FAILED;
    try {
        std::vector<std::string> arguments;
        arguments.reserve(static_cast<std::size_t>(argc));
        // A null element fails the whole call before setArguments runs, so this call leaves the
        // configuration's arguments unchanged.
        for (int i = 0; i < argc; ++i) {
            if (!argv[i])
                return MORVART_FAILED;
            arguments.emplace_back(argv[i]);
        }
        return status(config->config.setArguments(std::move(arguments)));
    } catch (...) {
        return MORVART_FAILED;
    }
}

morvart_status morvart_start(const morvart_config* config) {
    if (!config)
        return MORVART_FAILED;
    try {
        // Every call goes to the one object that Runtime::instance returns; the caller's
        // configuration is only read here.
        return status(morvart::Runtime::instance().start(config->config));
    } catch (...) {
        return MORVART_FAILED;
    }
}

int morvart_run_bootstrap(void) {
    try {
        // An exception leaving runBootstrap becomes exit code 1, the same code the header gives
        // for a module that cannot load or run.
        return morvart::Runtime::instance().runBootstrap();
    } catch (...) {
        return 1;
    }
}

morvart_status morvart_shutdown(void) {
    try {
        return status(morvart::Runtime::instance().shutdown());
    } catch (...) {
        return MORVART_FAILED;
    }
}

int morvart_argc(void) {
    try {
        // Each getter returns its neutral value (0 or nullptr) when the runtime throws.
        return morvart::Runtime::instance().argumentCount();
    } catch (...) {
        return 0;
    }
}

const char* morvart_argv(int index) {
    try {
        return morvart::Runtime::instance().argument(index);
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
