/*
 * Carries out the move into Applications. offerMoveToApplications checks the flags and bundle path
 * and asks through the env. It copies the bundle with ditto into a ".new" folder, removes
 * quarantine, verifies the signature and swaps the copy in through a ".old" set-aside. It then
 * starts the copy and a delayed detach. For a translocated copy the volume is found by loading
 * CoreFoundation and Security at run time with dlopen. Every tool, framework, folder and callback
 * comes from MacInstallEnv. Failures travel as MoveError up to offerMoveToApplications, which logs
 * them, warns and returns false.
 */
#include "launcher/app/MacInstall.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/Platform.h"
#include "launcher/globals/globals.h"
#include "launcher/platform/FileTree.h"
#include "launcher/platform/ReplaceFile.h"
#include "launcher/platform/Spawn.h"
#include "launcher/text/FsPath.h"
#include "launcher/text/Utf8.h"
#include "launcher/update/RunMacTool.h"
#include "launcher/update/UpdateLocations.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace launcher::MacInstall {
namespace {

using Stream = platform::SpawnOptions::Stream;

// The framework functions, by the types the move relies on: references are
// opaque pointer-sized values, Boolean one byte, the counts signed longs.
using Ref = const void*;
using CreateUrl = Ref (*)(Ref allocator, const unsigned char* bytes, long length,
                          unsigned char isDirectory);
using OriginalPathForUrl = Ref (*)(Ref translocated, Ref* error);
using PathOfUrl = unsigned char (*)(Ref url, unsigned char resolveAgainstBase,
                                    unsigned char* buffer, long size);
using Release = void (*)(Ref object);

// A path longer than this makes the framework's path call fail, and original_path then falls back
// to the bundle path.
constexpr long PATH_BUFFER_BYTES = 4096;

// A library loaded by its absolute path, closed with the object.
class Library final {
public:
    // RTLD_NOW resolves all symbols when the library opens and RTLD_LOCAL keeps them private. A
    // failed open leaves the handle null, so function() gives null for every name and callers
    // check each pointer.
    explicit Library(const std::string& path)
        : m_handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (m_handle)
            ::dlclose(m_handle);
    }
    // Not copyable, so the handle is closed exactly once.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <class F>
    F function(const char* name) const {
        return m_handle ? reinterpret_cast<F>(::dlsym(m_handle, name)) : nullptr;
    }

private:
    void* m_handle;
};

// Log lines of this module begin without the usual colon.
void log(const std::string& line) {
    logLine("MacInstall: " + line);
}

// Turns replaceFile's error text into a MoveError, so file failures reach the same catch as
// failing tools.
void move(const std::string& from, const std::string& to) {
    if (auto error = platform::replaceFile(from, to))
        throw MoveError("could not move " + quoteForLog(from) + " to " + quoteForLog(to) + ": " +
                        *error);
}

bool exists(const std::string& path) {
    // Anything present counts, whatever its kind.
    return platform::entryKind(fsPath(path)) != platform::EntryKind::Missing;
}

// Uses HOME when set and non-empty, then the password database. An empty result makes
// applications_folder throw when /Applications is not writable.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return {};
}

std::optional<std::string> startDetachedProcess(const std::vector<std::string>& arguments) {
    platform::SpawnOptions options;
    options.newSession = true;
    options.standardInput = Stream::nullDevice();
    options.standardOutput = Stream::nullDevice();
    options.standardError = Stream::nullDevice();
    platform::ChildProcess child;
    if (auto error = child.start(arguments, options))
        return error->message;
    // The child object is dropped without waiting; its own session keeps it independent of this
    // process.
    return std::nullopt;  // not waited for: it outlives this launcher
}

}  // namespace

MacInstallEnv MacInstallEnv::ofProcess() {
    MacInstallEnv env;
    env.isMac = CURRENT_PLATFORM == Platform::Mac;
    env.frozen = IS_FROZEN;
    // The bundle is looked up when the offer runs, while the home folder is read once here.
    env.appBundle = [] { return updater::mac_app_bundle(); };
    env.home = homeFolder();
    env.writable = [](const std::string& path) { return ::access(path.c_str(), W_OK) == 0; };
    env.startDetached = startDetachedProcess;
    return env;
}

bool running_from_temporary_place(const std::string& app) {
    // "/Volumes/Disk/Launcher.app" and any path containing "/AppTranslocation/" match;
    // "/Applications/Launcher.app" does not.
    return app.starts_with(VOLUMES_PREFIX) || app.find(TRANSLOCATION_MARKER) != std::string::npos;
}

std::string original_path(const std::string& app, const MacInstallEnv& env) {
    if (app.find(TRANSLOCATION_MARKER) == std::string::npos)
        return app;
    // Both frameworks are loaded for this call only and closed when the Library objects go out of
    // scope on return.
    const Library coreFoundation(env.coreFoundation);
    const Library security(env.security);
    const auto createUrl =
        coreFoundation.function<CreateUrl>("CFURLCreateFromFileSystemRepresentation");
    const auto pathOfUrl = coreFoundation.function<PathOfUrl>("CFURLGetFileSystemRepresentation");
    const auto release = coreFoundation.function<Release>("CFRelease");
    const auto originalOf =
        security.function<OriginalPathForUrl>("SecTranslocateCreateOriginalPathForURL");
    if (!createUrl || !pathOfUrl || !release || !originalOf)
        return app;

    // The path's bytes with their byte count, not a count of characters.
    const Ref url = createUrl(nullptr, reinterpret_cast<const unsigned char*>(app.data()),
                              static_cast<long>(app.size()), 1);
    // Each object made here is released after the path is read; any null step, missing function or
    // unwritten buffer returns the bundle path unchanged.
    const Ref original = url ? originalOf(url, nullptr) : nullptr;
    std::array<unsigned char, PATH_BUFFER_BYTES> buffer{};
    const bool written = original && pathOfUrl(original, 1, buffer.data(), PATH_BUFFER_BYTES) != 0;
    if (original)
        release(original);
    if (url)
        release(url);
    if (!written)
        return app;
    const auto* bytes = reinterpret_cast<const char*>(buffer.data());
    // strnlen stops at the zero-filled buffer's end even if no terminator was written. The result
    // is kept only if it is valid UTF-8.
    const std::string path(bytes, ::strnlen(bytes, buffer.size()));
    return text::isValidUtf8(path) ? path : app;
}

// Splits on '/'. "/Volumes/Disk/Launcher.app" gives "", "Volumes", "Disk", "Launcher.app" and so
// "/Volumes/Disk"; "/Volumes" alone has only two parts and gives nothing.
std::optional<std::string> disk_image_volume(const std::string& app) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const auto slash = app.find('/', at);
        parts.push_back(app.substr(at, slash - at));
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    if (parts.size() > 2 && parts[1] == "Volumes")
        return parts[0] + "/" + parts[1] + "/" + parts[2];
    return std::nullopt;
}

std::string applications_folder(const MacInstallEnv& env) {
    // An unset access check counts as not writable.
    if (env.writable && env.writable(env.systemApplications))
        return env.systemApplications;
    if (env.home.empty())
        throw MoveError("no home folder for the per-user Applications folder");
    const fs::path folder = fsPath(env.home) / "Applications";
    std::error_code error;
    fs::create_directories(folder, error);
    // An existing file at ~/Applications fails with "not a folder".
    if (error || !fs::is_directory(folder))
        throw MoveError("could not make " + quoteForLog(utf8Path(folder)) + ": " +
                        (error ? error.message() : "not a folder"));
    return utf8Path(folder);
}

std::string move_to_applications(const std::string& app, const MacInstallEnv& env) {
    const std::string folder = applications_folder(env);
    // The bundle keeps its folder name.
    std::string_view bundle = app;
    // Trailing slashes are stripped so filename() is not empty: "/Volumes/D/Launcher.app/" gives
    // "Launcher.app". A lone "/" is kept.
    while (bundle.size() > 1 && bundle.ends_with('/'))
        bundle.remove_suffix(1);
    const std::string destination = utf8Path(fsPath(folder) / fsPath(bundle).filename());
    const std::string staged = destination + ".new";
    const std::string setAside = destination + ".old";

    // A leftover ".new" from an earlier attempt is removed so ditto copies into a fresh folder.
    platform::removeTree(fsPath(staged));
    const std::vector<std::string> copy{env.ditto, app, staged};
    if (const auto code = updater::runMacTool<MoveError>(copy); code != 0)
        throw MoveError(quoteCommandForLog(copy) + " exited with " + std::to_string(code));

    platform::SpawnOptions quiet;
    quiet.standardOutput = Stream::nullDevice();
    quiet.standardError = Stream::nullDevice();
    // The quarantine removal is silenced and its exit code is not checked.
    updater::runMacTool<MoveError>({env.xattr, "-dr", "com.apple.quarantine", staged}, quiet);

    // Only a copy that is still validly signed takes the application's place.
    const std::vector<std::string> verify{env.codesign, "--verify", "--deep", "--strict", staged};
    if (const auto code = updater::runMacTool<MoveError>(verify); code != 0) {
        platform::removeTree(fsPath(staged));
        throw MoveError("the copy is not validly signed: " + quoteCommandForLog(verify) +
                        " exited with " + std::to_string(code));
    }

    // The older copy is set aside rather than deleted until the new one is in place.
    platform::removeTree(fsPath(setAside));
    const bool hadOlder = exists(destination);
    if (hadOlder)
        move(destination, setAside);
    try {
        move(staged, destination);
    } catch (const MoveError&) {
        // If the new copy cannot be moved in, the older copy goes back, and its own error is
        // ignored so the first one is rethrown.
        if (hadOlder)
            platform::replaceFile(setAside, destination);
        throw;
    }
    platform::removeTree(fsPath(setAside));
    return destination;
}

void relaunch(const std::string& target, const std::optional<std::string>& volume,
              const MacInstallEnv& env) {
    // "-n" opens a new instance even while this one still runs.
    const std::vector<std::string> open{env.open, "-n", target};
    if (auto error = env.startDetached(open))
        throw MoveError("could not start " + quoteCommandForLog(open) + ": " + *error);
    if (!volume)
        return;
    // "sh" fills $0, so the volume arrives as $1 and is never parsed as shell text.
    if (auto error = env.startDetached({env.shell, "-c", DETACH_COMMAND, "sh", *volume}))
        log("detaching " + escapeControls(*volume) + " failed: " + escapeControls(*error));
}

// Returns false at each check that fails without changing anything. A failed move starts nothing,
// and a failed relaunch leaves the moved copy in place; true only after the copy has been started.
bool offerMoveToApplications(const MacInstallEnv& env) {
    if (!env.isMac || !env.frozen)
        return false;
    const auto app = env.appBundle ? env.appBundle() : std::nullopt;
    if (!app || !running_from_temporary_place(*app))
        return false;
    if (!env.askToMove || !env.askToMove()) {
        log("running from " + escapeControls(*app) + "; not moved");
        return false;
    }
    const auto failed = [&](const MoveError& error) {
        log("moving " + escapeControls(*app) + " failed: " + escapeControls(error.what()));
        if (env.warnMoveFailed)
            env.warnMoveFailed(std::string(WARNING_TEXT) + error.what());
        return false;
    };
    std::string target;
    try {
        target = move_to_applications(*app, env);
    } catch (const MoveError& error) {
        return failed(error);
    }
    log("moved to " + escapeControls(target) + "; relaunching");
    try {
        // The volume of the place this launcher really runs from.
        relaunch(target, disk_image_volume(original_path(*app, env)), env);
    } catch (const MoveError& error) {
        // The copy in Applications is there for the next start.
        return failed(error);
    }
    return true;
}

}  // namespace launcher::MacInstall
