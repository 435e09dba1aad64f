/*
 * Installs a macOS launcher update from a disk image. The image is mounted read-only in a new
 * temporary folder, and its one app must be validly signed and signed by the same team as the
 * running app. The app is then copied with ditto to a hidden ".new" sibling and swapped into
 * place, with the running bundle kept as a hidden ".prev" sibling. The new launcher is started
 * with the prepared environment and given the health wait. If it does not report, or any step
 * after the swap throws, the previous bundle is put back. A folder the user may not write to turns
 * a normal install into opening the image.
 */
#include "launcher/update/MacUpdateInstall.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/FileTree.h"
#include "launcher/platform/ReplaceFile.h"
#include "launcher/text/Ascii.h"
#include "launcher/text/FsPath.h"
#include "launcher/text/Utf8.h"
#include "launcher/update/RunMacTool.h"
#include "launcher/update/UpdateLocations.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace launcher::updater {
namespace {

using Stream = platform::SpawnOptions::Stream;

// Far above what the signing tool writes; the rest is not read.
constexpr std::size_t MAX_TOOL_OUTPUT_BYTES = 1024 * 1024;

// The name is the prefix followed by two random values written in lower-case hex.
std::string randomName(std::string_view prefix) {
    std::random_device random;
    std::string name(prefix);
    for (int i = 0; i < 2; ++i)
        text::appendHexLower(name, random(), 8);
    return name;
}

// A file of a new, unguessable name in the temporary folder, made by us
// (so no link planted there is followed) and removed with the object.
class TempOutputFile final {
public:
    explicit TempOutputFile(const std::string& folder) {
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::string path = utf8Path(fsPath(folder) / randomName("morva-output-"));
            // The "x" mode makes fopen fail when the name already exists, so an existing file or
            // link is never opened; up to 100 names are tried.
            if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
                std::fclose(file);
                m_path = path;
            }
        }
        if (m_path.empty())
            throw InstallError("could not make a temporary file in " + quoteForLog(folder));
    }
    ~TempOutputFile() {
        std::error_code error;
        // The error_code overload keeps the destructor from throwing.
        fs::remove(fsPath(m_path), error);
    }
    TempOutputFile(const TempOutputFile&) = delete;
    TempOutputFile& operator=(const TempOutputFile&) = delete;

    const std::string& path() const { return m_path; }

    // What the tool wrote, as UTF-8 with undecodable bytes replaced.
    std::string text() const {
        std::ifstream in(fsPath(m_path), std::ios::binary);
        // At most MAX_TOOL_OUTPUT_BYTES are read; gcount() says how many arrived, and the buffer
        // is cut to that.
        std::string data(MAX_TOOL_OUTPUT_BYTES, '\0');
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        return text::replaceInvalidUtf8(data);
    }

private:
    std::string m_path;
};

std::string trimmed(std::string_view text) {
    constexpr std::string_view WHITE = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(WHITE);
    if (first == std::string_view::npos)
        return {};
    // "  ab \n" gives "ab", and text made only of white space gives "".
    return std::string(text.substr(first, text.find_last_not_of(WHITE) - first + 1));
}

// A new folder of a unique name; made exclusively, so never one that exists.
std::string makeMountFolder(const std::string& tempDir) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = fsPath(tempDir) / randomName("morva-update-");
        std::error_code error;
        // A name that already exists returns false with no error, so another name is tried. A real
        // error throws at once.
        if (fs::create_directory(folder, error))
            return utf8Path(folder);
        if (error)
            throw InstallError("could not make a folder in " + quoteForLog(tempDir) + ": " +
                               error.message());
    }
    throw InstallError("could not make a folder in " + quoteForLog(tempDir));
}

// Runs `cleanUp` when the scope is left, by a return or an error.
template <class F>
class OnExit final {
public:
    explicit OnExit(F cleanUp) : m_cleanUp(std::move(cleanUp)) {}
    ~OnExit() { m_cleanUp(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F m_cleanUp;
};

// The one ".app" at the top level of the mounted image, if exactly one.
std::optional<std::string> singleApp(const std::string& mount) {
    std::vector<std::string> apps;
    std::error_code error;
    // An error while listing ends the loop, and the result is then nothing.
    for (fs::directory_iterator it(fsPath(mount), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = utf8Path(it->path().filename());
        if (name.ends_with(".app"))
            apps.push_back(name);
    }
    // No app and two or more apps are both refused.
    if (error || apps.size() != 1)
        return std::nullopt;
    return utf8Path(fsPath(mount) / fsPath(apps.front()));
}

// The two bundles change places: the copy becomes the application and the
// running bundle goes to `previous`. With the exchange, the application's
// path is never empty.
void swapBundles(const MacInstallPlace& place, const std::string& staged,
                 const std::string& previous, const InstallRun& run) {
    const std::string& app = place.app;
    const auto exchanged = place.exchange(staged, app);
    if (exchanged.kind == platform::ExchangeOutcome::Kind::Failed)
        throw InstallError("could not exchange " + quoteForLog(staged) + " and " +
                           quoteForLog(app) + ": " + exchanged.error);
    if (exchanged.kind == platform::ExchangeOutcome::Kind::Exchanged) {
        run.trace("exchanged");
        try {
            // After the exchange, `staged` holds the running bundle and the app's path holds the
            // new one.
            move_replacing(staged, previous);
        } catch (const std::exception& error) {
            // The running bundle is at `staged`: back it goes.
            if (place.exchange(staged, app).kind == platform::ExchangeOutcome::Kind::Exchanged)
                platform::removeTree(fsPath(staged));
            throw;
        }
        return;
    }
    // When the exchange did neither fail nor succeed, two moves are used instead, and the app's
    // path is briefly empty between them.
    move_replacing(app, previous);
    try {
        move_replacing(staged, app);
    } catch (const std::exception&) {
        // If the new copy cannot be moved in, the running bundle goes back to the app's path.
        move_replacing(previous, app);
        throw;
    }
}

// Puts the previous bundle back at the application's path: the new one is
// moved aside first, then removed.
void restoreBundles(const MacInstallPlace& place, const std::string& staged,
                    const std::string& previous) {
    const std::string& app = place.app;
    // After a successful exchange, `previous` holds the new bundle, which is then removed.
    const auto exchanged = place.exchange(previous, app);
    if (exchanged.kind == platform::ExchangeOutcome::Kind::Exchanged) {
        platform::removeTree(fsPath(previous));
        return;
    }
    if (exchanged.kind == platform::ExchangeOutcome::Kind::Failed)
        throw InstallError("could not exchange " + quoteForLog(previous) + " and " +
                           quoteForLog(app) + ": " + exchanged.error);
    // Any leftover `staged` is cleared so that the new bundle can be moved there.
    platform::removeTree(fsPath(staged));
    move_replacing(app, staged);
    try {
        move_replacing(previous, app);
    } catch (const InstallError&) {
        // Rather the new bundle than none at the application's path.
        platform::replaceFile(staged, app);
        throw;
    }
    platform::removeTree(fsPath(staged));
}

Stream nullDevice() {
    return Stream::nullDevice();
}

}  // namespace

std::string mac_staged_path(const std::string& app) {
    const fs::path path = fsPath(app);
    // "/Applications/X.app" gives "/Applications/.X.app.new".
    return utf8Path(path.parent_path() / fsPath("." + utf8Path(path.filename()) + ".new"));
}

std::string mac_previous_path(const std::string& app) {
    const fs::path path = fsPath(app);
    return utf8Path(path.parent_path() / fsPath("." + utf8Path(path.filename()) + ".prev"));
}

bool is_plain_file_name(std::string_view name) {
    // This refuses a name that would reach outside Contents/MacOS or end early at a NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> mac_team(const MacInstallPlace& place, const std::string& app) {
    const TempOutputFile output(place.tempDir);
    platform::SpawnOptions options;
    options.standardOutput = Stream::file(output.path());
    options.joinStderrToStdout = true;
    // codesign -dv writes both of its streams into the temporary file, which is read once the tool
    // is done.
    runMacTool<InstallError>({place.tools.codesign, "-dv", app}, options);
    const std::string text = output.text();
    std::size_t at = 0;
    // The "<=" lets a last line without a line end be read; `end + 1` then passes the size and
    // ends the loop.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line(text.data() + at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // "not set" counts as no team, the same as a missing line.
        if (line.starts_with("TeamIdentifier=") && line != "TeamIdentifier=not set")
            return std::string(line.substr(line.find('=') + 1));
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> check_mac_signature(InstallRun& run, const MacInstallPlace& place,
                                               const std::string& current_app,
                                               const std::string& new_app) {
    std::string message;
    std::int64_t code = 0;
    {
        const TempOutputFile output(place.tempDir);
        platform::SpawnOptions options;
        options.standardOutput = Stream::file(output.path());
        options.joinStderrToStdout = true;
        // The progress moves from 10 to 25 on a 5 s time curve.
        code = run.run_step({place.tools.codesign, "--verify", "--deep", "--strict", new_app}, 10,
                            25, 5, {}, 900, options);
        message = trimmed(output.text());
    }
    if (code != 0)
        return "the new app is not validly signed: " + message;
    const auto team = mac_team(place, current_app);
    // When the running app has no team, only the new app's validity is required.
    if (!team || team->empty())
        return std::nullopt;
    // A new app with no team differs from a present team and is refused.
    if (mac_team(place, new_app) != team)
        return "the new app is signed by a different developer";
    return std::nullopt;
}

InstallResult install_mac(InstallRun& run, const MacInstallPlace& place) {
    const InstallSettings& settings = run.settings();
    const std::string& app = place.app;
    const std::string parent = utf8Path(fsPath(app).parent_path());
    // A missing writable check counts as not writable; both the parent folder and the app itself
    // must pass.
    const bool writable = place.writable && place.writable(parent) && place.writable(app);
    if (!writable) {
        // A quiet install cannot hand the work to the user, so it fails instead of opening the
        // image.
        if (settings.quiet)
            return {OUTCOME_FAILED, "no permission to replace the app"};
        runMacTool<InstallError>({place.tools.open, settings.path});
        return {OUTCOME_MANUAL, "no permission to replace the app"};
    }
    run.trace("checked");

    const std::string staged = mac_staged_path(app);
    const std::string previous = mac_previous_path(app);
    {
        const std::string mount = makeMountFolder(place.tempDir);
        // Declared before `detach`, so it is destroyed after it: the image is detached first, then
        // its folder is removed.
        const OnExit removeMount([&mount] { platform::removeTree(fsPath(mount)); });
        run.status("Installing launcher " + settings.version + "...");

        platform::SpawnOptions quietOutput;
        quietOutput.standardOutput = nullDevice();
        const std::vector<std::string> attach{
            place.tools.hdiutil, "attach",      "-nobrowse", "-readonly",
            "-noautoopen",       "-mountpoint", mount,       settings.path};
        // Mounting moves the progress from 0 to 10 on a 3 s curve; its output goes to the null
        // device.
        const std::int64_t attached = run.run_step(attach, 0, 10, 3, {}, 900, quietOutput);
        if (attached != 0)
            throw InstallError(quoteCommandForLog(attach) + " exited with " +
                               std::to_string(attached));

        // The forced detach swallows any error, because an exception leaving a destructor would
        // end the program.
        const OnExit detach([&] {
            try {
                runMacTool<InstallError>({place.tools.hdiutil, "detach", mount, "-force"},
                                         quietOutput);
            } catch (const std::exception&) {
                // Its result is not looked at.
            }
        });
        const auto new_app = singleApp(mount);
        // Returning here still runs both scope guards, so the image is detached and its folder
        // removed.
        if (!new_app)
            return {OUTCOME_FAILED, "the disk image does not hold exactly one app"};
        if (auto problem = check_mac_signature(run, place, app, *new_app))
            return {OUTCOME_FAILED, *problem};

        run.set_progress(25);
        platform::removeTree(fsPath(staged));
        // At least 1, so an empty app does not divide by zero in the measure.
        const double expected =
            std::max<double>(static_cast<double>(InstallRun::tree_size(*new_app)), 1);
        const std::vector<std::string> copy{place.tools.ditto, *new_app, staged};
        // The measure is the share of the source's size that has arrived at `staged` so far.
        const std::int64_t copied = run.run_step(copy, 25, 80, 10, [&staged, expected] {
            return static_cast<double>(InstallRun::tree_size(staged)) / expected;
        });
        if (copied != 0)
            throw InstallError(quoteCommandForLog(copy) + " exited with " + std::to_string(copied));
    }
    // By this point the image is detached and the mount folder removed.
    run.trace("copied");

    // A stale `previous` is cleared so that the running bundle can be put there.
    platform::removeTree(fsPath(previous));
    swapBundles(place, staged, previous, run);
    run.trace("swapped");

    platform::ChildProcess child;
    bool restored = false;
    try {
        const auto executable = bundle_executable(app);
        // The executable name must be one plain file name inside Contents/MacOS.
        if (!executable || !is_plain_file_name(*executable))
            throw InstallError("the new app's Info.plist names no program (CFBundleExecutable)");
        std::vector<std::string> arguments{
            utf8Path(fsPath(app) / "Contents" / "MacOS" / fsPath(*executable))};
        // A quiet install passes "--health-check"; otherwise the running launcher's own arguments
        // are passed on.
        for (const auto& argument : settings.quiet ? run.child_args() : place.ownArguments)
            arguments.push_back(argument);
        platform::SpawnOptions options;
        options.environment = settings.childEnv;
        // The child gets a session of its own and null streams, so nothing ties it to this
        // process's terminal or pipes.
        options.newSession = true;
        options.standardInput = nullDevice();
        options.standardOutput = nullDevice();
        options.standardError = nullDevice();
        if (auto failure = child.start(arguments, options))
            throw InstallError("could not start the new launcher " + quoteForLog(arguments[0]) +
                               ": " + failure->message);
        run.trace("started");

        if (run.wait_healthy(child))
            return {OUTCOME_HEALTHY, ""};
        InstallRun::stop(child);
        // `restored` is set before restoring, so that an error from restoreBundles is not followed
        // by a second restore in the handler below.
        restored = true;
        restoreBundles(place, staged, previous);
        run.trace("restored");
        return {OUTCOME_ROLLED_BACK, "launcher " + settings.version + " did not start properly"};
    } catch (const std::exception& error) {
        // Any error after the swap stops a started child and puts the previous app back. If that
        // also fails, both texts go into one error; otherwise the first error is rethrown.
        if (child.isStarted())
            InstallRun::stop(child);
        if (!restored) {
            try {
                restoreBundles(place, staged, previous);
            } catch (const std::exception& restore) {
                throw InstallError(std::string(error.what()) +
                                   "; putting back the previous app failed too: " + restore.what());
            }
        }
        throw;
    }
}

}  // namespace launcher::updater
