#pragma once

#include "launcher/globals/Log.h"
#include "launcher/platform/Spawn.h"

#include <cstdint>
#include <string>
#include <vector>

namespace launcher::updater {

// Runs a macOS tool to its end, without a time-out (a copy can be large);
// its exit code. When it cannot run at all, throws `Error` with "could not
// run <command>: <reason>". The update's install and the move to
// Applications both run their tools so.
template <class Error>
std::int64_t runMacTool(const std::vector<std::string>& command,
                        const platform::SpawnOptions& options = {}) {
    const auto code = platform::runProcess(command, options);
    if (!code)
        throw Error("could not run " + quoteCommandForLog(command) + ": " + code.error().message);
    return code.value();
}

}  // namespace launcher::updater
