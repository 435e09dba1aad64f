#include "startup/WinRuntime.h"

#include "runtime/SafeLoad_win.h"
#include "runtime/morvart.h"
#include "startup/StartupSequence.h"
#include "startup/WideString_win.h"

#include <array>
#include <climits>

namespace launcher::startup {

namespace {

// The runtime library's full path in Launcher\<version>, for the hook.
std::wstring& runtimeLibraryPath() {
    static std::wstring path;
    return path;
}

// The calls of the runtime that this program makes.
constexpr std::array RUNTIME_CALLS{
    "morvart_config_new_isolated",
    "morvart_config_free",
    "morvart_config_set_home",
    "morvart_config_set_program_name",
    "morvart_config_append_search_path",
    "morvart_config_set_argv",
    "morvart_start",
    "morvart_run_bootstrap",
    "morvart_shutdown",
};

bool isRuntimeLibrary(const char* name) {
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i == RUNTIME_LIBRARY.size())
            return false;
        const auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(static_cast<unsigned char>(name[i])) != lower(RUNTIME_LIBRARY[i]))
            return false;
    }
    return i == RUNTIME_LIBRARY.size();
}

}  // namespace

// Asked by the delay-load helper before it loads a lazily bound library. The
// libraries that the runtime needs are looked up beside it first.
FARPROC WINAPI delayLoadNotifyHook(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll ||
        !isRuntimeLibrary(info->szDll))
        return nullptr;
    const HMODULE module =
        ::LoadLibraryExW(runtimeLibraryPath().c_str(), nullptr, morvart::SAFE_LOAD_FLAGS);
    return reinterpret_cast<FARPROC>(module);
}

void WinRuntime::LibraryDeleter::operator()(void* module) const {
    ::FreeLibrary(static_cast<HMODULE>(module));
}

WinRuntime::WinRuntime() = default;

WinRuntime::~WinRuntime() {
    releaseConfig();
}

// Loads the library once before the first call, so that a broken runtime
// ends in the program's own box instead of the delay-load helper's
// exception. The hook's load on the first call then finds it loaded.
bool WinRuntime::load(const std::u16string& path) {
    runtimeLibraryPath() = toWide(path);
    const HMODULE module =
        ::LoadLibraryExW(runtimeLibraryPath().c_str(), nullptr, morvart::SAFE_LOAD_FLAGS);
    if (!module)
        return false;
    m_library.reset(module);
    for (const char* call : RUNTIME_CALLS) {
        if (!::GetProcAddress(module, call))
            return false;
    }
    return true;
}

bool WinRuntime::newConfig() {
    releaseConfig();
    m_config = morvart_config_new_isolated();
    return m_config != nullptr;
}

bool WinRuntime::setHome(const std::string& folder) {
    return morvart_config_set_home(m_config, folder.c_str()) == MORVART_OK;
}

bool WinRuntime::setProgramName(const std::string& path) {
    return morvart_config_set_program_name(m_config, path.c_str()) == MORVART_OK;
}

bool WinRuntime::appendSearchPath(const std::string& folder) {
    return morvart_config_append_search_path(m_config, folder.c_str()) == MORVART_OK;
}

bool WinRuntime::setArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return morvart_config_set_argv(m_config, static_cast<int>(argv.size()), argv.data()) ==
           MORVART_OK;
}

void WinRuntime::releaseConfig() {
    if (!m_config)
        return;
    morvart_config_free(m_config);
    m_config = nullptr;
}

bool WinRuntime::start() {
    return morvart_start(m_config) == MORVART_OK;
}

int WinRuntime::runBootstrap() {
    return morvart_run_bootstrap();
}

bool WinRuntime::shutdown() {
    return morvart_shutdown() == MORVART_OK;
}

}  // namespace launcher::startup

// The delay-load helper asks this hook first (MinGW's helper reads it).
PfnDliHook __pfnDliNotifyHook2 = launcher::startup::delayLoadNotifyHook;
