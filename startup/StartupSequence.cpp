/*
 * Carries out the start-up sequence over the StartupOs and StartupRuntime interfaces: restrict
 * library search, check the system, derive the folders from the program's own path, preload the
 * compiler runtime, then load, configure and start the runtime library, run the bootstrap and shut
 * down. Each failure before the bootstrap shows one box through stop or refuseSystem and yields 1.
 * Once configure has run, the configuration is released on every path.
 */
#include "startup/StartupSequence.h"

#include "startup/StartupMessages.h"
#include "startup/TextEncoding.h"

#include <utility>

namespace launcher::startup {

namespace {

// Windows 10 version 1809 is build 17763; a build of 0 says nothing.
constexpr unsigned long FIRST_SUPPORTED_BUILD = 17763;

// A longer path is truncated to MAX_PATH_LENGTH, so it fits a PATH_BUFFER_SIZE buffer together
// with its terminating zero.
std::u16string cut(std::u16string path) {
    if (path.size() > MAX_PATH_LENGTH)
        path.resize(MAX_PATH_LENGTH);
    return path;
}

std::u16string join(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    path += u'\\';
    path += name;
    return path;
}

}  // namespace

StartupSequence::StartupSequence(StartupOs& os, StartupRuntime& runtime, StartupSettings settings)
    : m_os(os), m_runtime(runtime), m_settings(std::move(settings)) {}

int StartupSequence::run() {
    // Before anything else loads: no library is looked up by name in the
    // program's folder, which is the game folder.
    m_os.restrictLibrarySearch();

    // The path is read before the system check but tested after it, so an unsupported system gets
    // its own box even when the path is unusable.
    const std::u16string ownPath = m_os.ownPath();
    if (!systemSupported())
        return refuseSystem();

    // A length of PATH_BUFFER_SIZE means the path was cut off, as StartupOs::ownPath describes.
    if (ownPath.empty() || ownPath.size() >= PATH_BUFFER_SIZE)
        return stop(REASON_PATH_TOO_LONG);
    const std::size_t lastBackslash = ownPath.rfind(u'\\');
    if (lastBackslash == std::u16string::npos)
        return stop(REASON_PATH_UNUSUAL);

    Folders folders;
    // For example, C:\Game\start.exe gives own C:\Game and, with version 2, versioned
    // C:\Game\Launcher\2 and home C:\Game\Launcher\2\morvart.
    folders.own = ownPath.substr(0, lastBackslash);
    // The runtime makes its relative logs folder under the working folder, so that folder ends up
    // beside the program.
    m_os.setWorkingFolder(folders.own);

    folders.versioned = cut(join(join(folders.own, LAUNCHER_FOLDER), m_settings.version));
    folders.home = cut(join(folders.versioned, HOME_FOLDER));
    folders.runtimeLibrary = cut(join(folders.versioned, RUNTIME_LIBRARY));
    if (!m_os.exists(folders.runtimeLibrary))
        return stop(REASON_LAUNCHER_FOLDER);

    // Added before the runtime loads, so that libraries named without a folder can be found in the
    // versioned folder.
    m_os.addLibraryFolder(folders.versioned);
    preloadCompilerRuntime(folders);

    // A runtime library that is there but cannot be loaded, or lacks a
    // call, is an incomplete Launcher folder too.
    if (!m_runtime.load(folders.runtimeLibrary))
        return stop(REASON_LAUNCHER_FOLDER);
    // Each failure path after newConfig releases the configuration before showing the box.
    if (!configure(ownPath, folders)) {
        m_runtime.releaseConfig();
        return stop(settingsReason());
    }
    if (!setArguments(ownPath)) {
        m_runtime.releaseConfig();
        return stop(REASON_ARGUMENTS);
    }
    const bool started = m_runtime.start();
    // Released right after start, because start takes a copy and the caller may free it.
    m_runtime.releaseConfig();
    if (!started)
        return stop(notStartedReason());

    const int exitCode = m_runtime.runBootstrap();
    // A failed shutdown, such as a stream that could not be flushed, turns even exit code 0 into
    // 1.
    return m_runtime.shutdown() ? exitCode : 1;
}

bool StartupSequence::systemSupported() {
    if (!m_os.systemIcuLoads())
        return false;
    const auto version = m_os.osVersion();
    if (!version)
        return true;
    // For example, major 10 with build 17134 is refused, while build 0 or a failed version query
    // is accepted; a missing icuuc.dll refuses before the version is asked.
    return !(version->major >= 10 && version->build >= 1 && version->build < FIRST_SUPPORTED_BUILD);
}

void StartupSequence::preloadCompilerRuntime(const Folders& folders) {
    const std::u16string qtFolder = join(join(folders.versioned, PACKAGE_FOLDER), QT_FOLDER);
    // Each library comes from packages\Qt6 when present there, and otherwise from the versioned
    // folder itself.
    for (const std::u16string_view name : COMPILER_RUNTIME_LIBRARIES) {
        const std::u16string bundled = join(qtFolder, name);
        m_os.preload(m_os.exists(bundled) ? bundled : join(folders.versioned, name));
    }
}

bool StartupSequence::configure(const std::u16string& ownPath, const Folders& folders) {
    if (!m_runtime.newConfig())
        return false;
    const auto home = utf16ToUtf8(folders.home);
    const auto programName = utf16ToUtf8(ownPath);
    // A failed conversion counts the same as a rejected setter: false, which run turns into the
    // settings reason.
    if (!home || !m_runtime.setHome(*home))
        return false;
    if (!programName || !m_runtime.setProgramName(*programName))
        return false;
    // Exactly these four, in this order.
    return appendSearchPath(folders.versioned) &&
           appendSearchPath(join(folders.home, STDLIB_FOLDER)) &&
           appendSearchPath(join(folders.home, NATIVE_FOLDER)) &&
           appendSearchPath(join(folders.versioned, PACKAGE_FOLDER));
}

// A joined path that no longer fits its buffer fails rather than being cut
// into some other folder.
bool StartupSequence::appendSearchPath(const std::u16string& path) {
    if (path.size() > MAX_PATH_LENGTH)
        return false;
    const auto utf8 = utf16ToUtf8(path);
    return utf8 && m_runtime.appendSearchPath(*utf8);
}

bool StartupSequence::setArguments(const std::u16string& ownPath) {
    std::vector<std::u16string> arguments;
    // A missing or empty split still leaves one element, since the runtime requires at least one
    // argument.
    if (auto split = m_os.commandLineArguments(); split && !split->empty())
        arguments = std::move(*split);
    else
        arguments.emplace_back();
    // main sees the program's full path first, however it was started.
    arguments.front() = ownPath;

    std::vector<std::string> utf8Arguments;
    utf8Arguments.reserve(arguments.size());
    for (const std::u16string& argument : arguments) {
        auto utf8 = utf16ToUtf8(argument);
        // One unpaired surrogate in any argument fails the whole list.
        if (!utf8)
            return false;
        utf8Arguments.push_back(std::move(*utf8));
    }
    return m_runtime.setArguments(utf8Arguments);
}

int StartupSequence::refuseSystem() {
    m_os.showErrorBox(std::u16string(BOX_CAPTION), std::u16string(WINDOWS_VERSION_TEXT));
    return 1;
}

int StartupSequence::stop(std::u16string_view reason) {
    m_os.showErrorBox(std::u16string(BOX_CAPTION), startupErrorText(reason, m_settings.webHost));
    return 1;
}

}  // namespace launcher::startup
