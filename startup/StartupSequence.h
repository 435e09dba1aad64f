#pragma once

#include "startup/StartupOs.h"
#include "startup/StartupRuntime.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace launcher::startup {

// Paths are held in buffers of this many UTF-16 characters, so a path has
// at most MAX_PATH_LENGTH of them.
inline constexpr std::size_t PATH_BUFFER_SIZE = 32768;
inline constexpr std::size_t MAX_PATH_LENGTH = PATH_BUFFER_SIZE - 1;

// What Launcher\<version> holds.
inline constexpr std::u16string_view LAUNCHER_FOLDER = u"Launcher";
inline constexpr std::u16string_view RUNTIME_LIBRARY = u"morvart.dll";
inline constexpr std::u16string_view HOME_FOLDER = u"morvart";
inline constexpr std::u16string_view STDLIB_FOLDER = u"lib";
inline constexpr std::u16string_view NATIVE_FOLDER = u"native";
inline constexpr std::u16string_view PACKAGE_FOLDER = u"packages";
inline constexpr std::u16string_view QT_FOLDER = u"Qt6";
// The compiler runtime libraries, loaded before the runtime in this order.
inline constexpr std::array<std::u16string_view, 5> COMPILER_RUNTIME_LIBRARIES{
    u"vcruntime140.dll", u"vcruntime140_1.dll", u"msvcp140.dll", u"msvcp140_1.dll",
    u"msvcp140_2.dll"};

// Values of the build that the sequence uses.
struct StartupSettings {
    std::u16string version;  // names Launcher\<version>
    std::u16string webHost;  // named in the start-failure box
};

// The start-up program's sequence: test the system, find the versioned
// folder beside the program, start the launcher's runtime from it and run
// the entry module. Every failure before the entry module runs ends in one
// message box and exit code 1.
class StartupSequence {
public:
    StartupSequence(StartupOs& os, StartupRuntime& runtime, StartupSettings settings);

    // Runs the whole sequence once and returns the process's exit code.
    int run();

private:
    struct Folders {
        std::u16string own;
        std::u16string versioned;
        std::u16string home;
        std::u16string runtimeLibrary;
    };

    bool systemSupported();
    void preloadCompilerRuntime(const Folders& folders);
    bool configure(const std::u16string& ownPath, const Folders& folders);
    bool appendSearchPath(const std::u16string& path);
    bool setArguments(const std::u16string& ownPath);
    int refuseSystem();
    int stop(std::u16string_view reason);

    StartupOs& m_os;
    StartupRuntime& m_runtime;
    StartupSettings m_settings;
};

}  // namespace launcher::startup
