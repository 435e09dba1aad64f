#pragma once

#include "runtime/ModuleLibrary.h"
#include "runtime/RuntimeConfig.h"

#include <atomic>
#include <string_view>
#include <vector>

namespace morvart {

// The entry module that the bootstrap loads, by name, from the search path.
inline constexpr std::string_view ENTRY_MODULE = "MORVALauncher";
// The function of the entry module that the bootstrap calls: int main(void).
inline constexpr const char* ENTRY_FUNCTION = "main";

// The process's one runtime.
class Runtime {
public:
    // Never destroyed: the entry module's code and the argument texts stay
    // valid until the process ends.
    static Runtime& instance();

    bool start(const RuntimeConfig& config);
    // The bootstrap; returns the exit code (see morvart_run_bootstrap).
    int runBootstrap();
    bool shutdown();

    int argumentCount() const;
    const char* argument(int index) const;

private:
    Runtime() = default;
    int runEntryModule();

    std::atomic<bool> m_running{false};
    RuntimeConfig m_config;
    std::vector<ModuleLibrary> m_modules;
};

}  // namespace morvart
