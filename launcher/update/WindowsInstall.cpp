/*
 * Runs the Windows install of a downloaded installer. The running launcher.exe is moved to the
 * previous name, and the installer runs over the install folder with progress taken from the size
 * of the new launcher.exe. The new launcher is then started and awaited, and the old one is put
 * back on every path that does not end healthy. A `restored` flag shared with restoreAfter makes
 * sure the previous launcher goes back at most once, even when restoring itself throws.
 */
#include "launcher/update/WindowsInstall.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/FileTree.h"
#include "launcher/text/FsPath.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace launcher::updater {
namespace {

bool isFile(const std::string& path) {
    return platform::entryKind(fsPath(path)) == platform::EntryKind::File;
}

// Puts the previous launcher back after an error, once; a failure of that
// joins the error's text.
[[noreturn]] void restoreAfter(const std::exception& error, bool& restored,
                               const std::string& launcher, const std::string& previous) {
    // When a restore has already run, for example one that threw while the installer's failure was
    // handled, it is not tried a second time.
    if (!restored) {
        restored = true;
        try {
            restore_windows(launcher, previous);
        } catch (const std::exception& restore) {
            throw InstallError(
                std::string(error.what()) +
                "; putting back the previous launcher failed too: " + restore.what());
        }
    }
    // Called from inside a catch block, so this rethrows the exception being handled unchanged,
    // after a successful restore or none.
    throw;
}

}  // namespace

std::vector<std::string> installer_arguments(const std::string& installer,
                                             const std::string& folder) {
    // For example, installer "C:\t\setup.exe" and folder "C:\L" give {"C:\t\setup.exe", "/S",
    // "/D=C:\L"}.
    return {installer, "/S", "/D=" + folder};
}

std::string installer_command_line(const std::string& installer, const std::string& folder) {
    return platform::windowsVerbatimCommandLine(installer_arguments(installer, folder));
}

void restore_windows(const std::string& launcher, const std::string& previous) {
    // Whatever now stands at the launcher path is set aside as .failed so that the previous file
    // can take its place.
    if (platform::entryKind(fsPath(launcher)) != platform::EntryKind::Missing)
        move_replacing(launcher, launcher + ".failed");
    move_replacing(previous, launcher);
}

InstallResult install_windows(InstallRun& run, const std::string& launcher) {
    const InstallSettings& settings = run.settings();
    const std::string folder = utf8Path(fsPath(launcher).parent_path());
    const std::string previous = utf8Path(fsPath(folder) / WINDOWS_PREVIOUS);

    // Nothing is moved for an installer that is not there.
    if (!isFile(settings.path))
        throw InstallError("the installer " + quoteForLog(settings.path) + " is missing");
    run.trace("checked");

    // Everything that can go before launcher.exe is moved aside does, so that
    // the installer starts right after the move.
    run.status("Installing launcher " + settings.version + "...");
    run.set_progress(5);
    // The old launcher's size, at least 1 so the division never divides by zero. Progress is the
    // current size over it: an old 20 MB file with 10 MB written so far gives 0.5, and a missing
    // file gives 0.
    const double expected =
        std::max<double>(static_cast<double>(platform::entrySize(fsPath(launcher)).value_or(0)), 1);
    const auto written = [&launcher, expected] {
        const auto size = platform::entrySize(fsPath(launcher));
        return size ? static_cast<double>(*size) / expected : 0.0;
    };
    std::error_code error;
    // A leftover previous launcher is deleted first; if that fails, nothing has been moved yet.
    if (platform::entryKind(fsPath(previous)) != platform::EntryKind::Missing &&
        !fs::remove(fsPath(previous), error))
        throw InstallError("could not delete " + quoteForLog(previous) + ": " + error.message());
    run.trace("ready");

    // From here on the launcher path stays empty until the installer writes it, and every exit
    // below either ends healthy or puts the previous launcher back.
    move_replacing(launcher, previous);
    bool restored = false;
    platform::ChildProcess child;
    try {
        platform::SpawnOptions installerOptions;
        // Verbatim arguments keep "/D=<folder>" unquoted, as the installer needs it.
        installerOptions.verbatimArguments = true;
        const std::int64_t code = run.run_step(installer_arguments(settings.path, folder), 5, 80,
                                               10, written, 900, installerOptions);
        // A nonzero exit, or no launcher.exe afterwards, counts as failed. `restored` is set
        // before restoring so that, if the restore throws, the catch does not try again.
        if (code != 0 || !isFile(launcher)) {
            restored = true;
            restore_windows(launcher, previous);
            return {OUTCOME_FAILED, "installer exited with " + std::to_string(code)};
        }
        run.trace("installed");

        // The new launcher gets its own path followed by the child arguments of the run.
        std::vector<std::string> arguments{launcher};
        for (auto& argument : run.child_args())
            arguments.push_back(std::move(argument));
        platform::SpawnOptions options;
        options.workingDirectory = folder;
        options.environment = settings.childEnv;
        // It starts in its own session, with all three standard streams on the null device.
        options.newSession = true;
        options.standardInput = platform::SpawnOptions::Stream::nullDevice();
        options.standardOutput = platform::SpawnOptions::Stream::nullDevice();
        options.standardError = platform::SpawnOptions::Stream::nullDevice();
        if (auto failure = child.start(arguments, options))
            throw InstallError("could not start the new launcher " + quoteForLog(launcher) + ": " +
                               failure->message);
        run.trace("started");

        // On success the child is left running and the previous launcher stays in place.
        if (run.wait_healthy(child))
            return {OUTCOME_HEALTHY, ""};
        InstallRun::stop(child);
        restored = true;
        restore_windows(launcher, previous);
        run.trace("restored");
        return {OUTCOME_ROLLED_BACK, "launcher " + settings.version + " did not start properly"};
    } catch (const std::exception& failure) {
        // A started child is stopped before the previous launcher is moved back.
        if (child.isStarted())
            InstallRun::stop(child);
        restoreAfter(failure, restored, launcher, previous);
    }
}

}  // namespace launcher::updater
