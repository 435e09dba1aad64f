#pragma once

#include <string>
#include <vector>

namespace launcher::startup {

// The calls into the launcher's runtime library that the start-up sequence
// makes (see runtime/morvart.h). Texts are UTF-8.
class StartupRuntime {
public:
    virtual ~StartupRuntime() = default;

    // Makes the runtime library at `path` callable; false when it cannot be
    // loaded or lacks one of the calls below.
    virtual bool load(const std::u16string& path) = 0;
    // A new isolated configuration, which the calls below fill in.
    virtual bool newConfig() = 0;
    virtual bool setHome(const std::string& folder) = 0;
    virtual bool setProgramName(const std::string& path) = 0;
    virtual bool appendSearchPath(const std::string& folder) = 0;
    virtual bool setArguments(const std::vector<std::string>& arguments) = 0;
    // Releases the configuration; nothing happens when there is none.
    virtual void releaseConfig() = 0;
    virtual bool start() = 0;
    // Runs the bootstrap and returns the exit code that it ends with.
    virtual int runBootstrap() = 0;
    virtual bool shutdown() = 0;
};

}  // namespace launcher::startup
