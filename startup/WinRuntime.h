#pragma once

#include "startup/StartupRuntime.h"

// clang-format off
#include <windows.h>
#include <delayimp.h>
// clang-format on

#include <memory>

struct morvart_config;

namespace launcher::startup {

// The delay-load notify hook (installed as __pfnDliNotifyHook2): for the
// runtime library's name, in any case, it loads the library by the full path
// given to WinRuntime::load; for every other name it returns nothing, and the
// system's default loading applies.
FARPROC WINAPI delayLoadNotifyHook(unsigned notification, PDelayLoadInfo info);

// The launcher's runtime library, bound lazily: its calls go through a
// delay-import library, and the notify hook in WinRuntime.cpp loads it by
// its full path on the first call.
class WinRuntime final : public StartupRuntime {
public:
    WinRuntime();
    ~WinRuntime() override;
    WinRuntime(const WinRuntime&) = delete;
    WinRuntime& operator=(const WinRuntime&) = delete;

    bool load(const std::u16string& path) override;
    bool newConfig() override;
    bool setHome(const std::string& folder) override;
    bool setProgramName(const std::string& path) override;
    bool appendSearchPath(const std::string& folder) override;
    bool setArguments(const std::vector<std::string>& arguments) override;
    void releaseConfig() override;
    bool start() override;
    int runBootstrap() override;
    bool shutdown() override;

private:
    struct LibraryDeleter {
        void operator()(void* module) const;
    };

    std::unique_ptr<void, LibraryDeleter> m_library;
    morvart_config* m_config = nullptr;
};

}  // namespace launcher::startup
