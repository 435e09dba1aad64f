/*
 * Builds a support report and shows it in the system's file browser. build writes a summary of
 * versions, game exit, system and graphics, then the list of log paths, then each log's tail under
 * a ruled header. Every system question goes through Environment's function members, which
 * systemEnvironment fills from the platform layer and which are called only while the report is
 * made. Paths are joined with the separator of the platform passed in.
 */
#include "launcher/play/SupportBundle.h"

#include "build_settings.h"
#include "launcher/globals/Log.h"
#include "launcher/platform/Spawn.h"
#include "launcher/platform/SystemInfo.h"
#include "launcher/text/FsPath.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace launcher::SupportBundle {

// describe_exit looks up the low 32 bits of a Windows exit code here to add a name.
const std::map<std::uint32_t, const char*> WINDOWS_CRASH_NAMES{
    {0xC0000005, "access violation"},
    {0xC0000409, "stack buffer overrun"},
    {0xC00000FD, "stack overflow"},
    {0xC0000374, "heap corruption"},
    {0xC000001D, "illegal instruction"},
    {0xC0000135, "missing DLL"},
    {0xC0000142, "DLL failed to initialize"},
    {0xE06D7363, "unhandled C++ exception"},
    {0x40010004, "terminated (e.g. by Task Manager or a system shutdown)"},
};

namespace {

namespace fs = std::filesystem;
using platform::FileError;

constexpr const char* GAME_LOG_PREFIX = "morva-";
constexpr const char* LAUNCHER_LOG_PREFIX = "launcher-";
constexpr const char* LOG_SUFFIX = ".log";
constexpr const char* STDERR_LOG = "stderr.log";
// Width of the "=" rules above and below each log's title.
constexpr std::size_t RULE_WIDTH = 78;
// A log that grows while it is read gives what it has when it is read, but
// no more than this beyond the measured part: a log that never stops
// growing (or a device in its place) must not hold the launcher.
constexpr std::size_t MAX_LOG_GROWTH = MAX_LOG_BYTES;
// Largest read per call, so the buffer grows block by block up to the limit.
constexpr std::size_t READ_BLOCK = 256 * 1024;
// Support logs of one second, or names taken otherwise, before giving up.
constexpr int MAX_NAME_TRIES = 100;

char separator(Platform platform) {
    return platform == Platform::Windows ? '\\' : '/';
}

std::string joined(const std::string& folder, const std::string& name, Platform platform) {
    return joinedPath(folder, name, separator(platform));
}

std::string formatted(const std::tm& time, const char* format) {
    char text[64] = {};
    // strftime gives 0 when the text does not fit the 64 bytes, which yields an empty string.
    const std::size_t length = std::strftime(text, sizeof(text), format, &time);
    return std::string(text, length);
}

// The newest `count` names of `folder` that begin with `prefix` and end in
// ".log", oldest first, each joined to the folder.
std::vector<std::string> _newest(const std::string& folder, const std::string& prefix, int count,
                                 Platform platform) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(fsPath(folder), error);
    // Iteration stops at the first error, so a missing or unreadable folder gives no names instead
    // of a failure.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = utf8Path(entries->path().filename());
        if (name.starts_with(prefix) && name.ends_with(LOG_SUFFIX))
            names.push_back(name);
    }
    // Byte order of UTF-8 is code point order.
    std::sort(names.begin(), names.end());
    const std::size_t keep = std::min(names.size(), static_cast<std::size_t>(count));
    std::vector<std::string> paths;
    // The last `keep` sorted names are taken: count 3 with names a to e gives c, d, e.
    for (auto name = names.end() - static_cast<std::ptrdiff_t>(keep); name != names.end(); ++name)
        paths.push_back(joined(folder, *name, platform));
    return paths;
}

// The end of a log: at most MAX_LOG_BYTES measured from its size when it
// was opened, with a marker when the start was left out.
Expected<std::string, FileError> _tail(const std::string& path) {
    using Result = Expected<std::string, FileError>;
    platform::SharedReader file;
    if (auto error = file.open(path))
        return Result::failure(std::move(*error));
    // The size at open fixes both the start and the marker, however much the log grows during the
    // read.
    const auto size = file.seekToEnd();
    if (!size)
        return Result::failure(size.error());
    // Example: size MAX_LOG_BYTES + 300 starts at byte 300, and the marker says 300 bytes were
    // left out.
    const std::uint64_t start = size.value() > MAX_LOG_BYTES ? size.value() - MAX_LOG_BYTES : 0;
    if (auto error = file.seek(start))
        return Result::failure(std::move(*error));
    // The measured part plus at most MAX_LOG_GROWTH bytes of growth.
    const std::uint64_t limit = size.value() - start + MAX_LOG_GROWTH;
    std::string data;
    while (data.size() < limit) {
        const std::size_t offset = data.size();
        data.resize(offset + std::min<std::uint64_t>(READ_BLOCK, limit - offset));
        const auto got = file.read(data.data() + offset, data.size() - offset);
        if (!got)
            return Result::failure(got.error());
        // Shrinks the buffer back to what was read; a read of 0 bytes is the end of the file.
        data.resize(offset + got.value());
        if (got.value() == 0)
            break;
    }
    if (size.value() > MAX_LOG_BYTES)
        data.insert(0, "[... first " + std::to_string(size.value() - MAX_LOG_BYTES) +
                           " bytes left out ...]\n");
    return data;
}

std::string _header(const std::string& title) {
    const std::string rule(RULE_WIDTH, '=');
    return "\n" + rule + "\n" + title + "\n" + rule + "\n";
}

// The display adapters, each description once in the order of its first
// appearance (several outputs of one adapter give one name); none off
// Windows, where nothing is asked.
std::vector<std::string> _gpu_names(const Environment& environment) {
    std::vector<std::string> names;
    if (environment.platform != Platform::Windows)
        return names;
    for (auto& name : environment.gpuNames()) {
        // Empty names are skipped, and a linear search keeps only the first of equal descriptions.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

// The folder of a POSIX path: everything before its last component.
std::string posixFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // Example: "/a/b//c" gives "/a/b//", then trailing slashes go: "/a/b". "/c" keeps "/"; "//c"
    // keeps "//", as it holds no other character; "c" has no slash and gives "".
    std::string folder = path.substr(0, slash + 1);
    while (folder.size() > 1 && folder.back() == '/' &&
           folder.find_first_not_of('/') != std::string::npos)
        folder.pop_back();
    return folder;
}

}  // namespace

std::string launcherLogDir(Platform platform) {
    // Launcher logs live in a "launcher" subfolder of LOG_DIR.
    return joined(LOG_DIR, "launcher", platform);
}

Environment systemEnvironment(std::optional<std::string> testDomain) {
    Environment environment;
    environment.launcherVersion = build::LAUNCHER_VERSION;
    environment.testDomain = std::move(testDomain);
    // Called for each use, so the summary time and the file name stamp each read the clock when
    // they are made.
    environment.now = [] {
        return platform::localTime(
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    };
    environment.systemText = platform::systemText;
    environment.machine = platform::machineName;
    environment.macVersion = platform::macVersion;
    environment.gpuNames = platform::displayAdapterNames;
    environment.windowsFolder = platform::windowsFolder;
    return environment;
}

std::string describe_exit(std::int64_t code, Platform platform) {
    // Exit code 1 gets this text on every platform.
    if (code == 1)
        return "error 1 (the game reported an error)";
    if (platform == Platform::Windows) {
        // Only the low 32 bits count: -1073741819 becomes C0000005, which the table names "access
        // violation".
        const auto status = static_cast<std::uint32_t>(static_cast<std::uint64_t>(code));
        char hex[16] = {};
        std::snprintf(hex, sizeof(hex), "%08" PRIX32, status);
        std::string text = std::string("Windows error 0x") + hex;
        if (const auto name = WINDOWS_CRASH_NAMES.find(status); name != WINDOWS_CRASH_NAMES.end())
            text += std::string(" (") + name->second + ")";
        return text;
    }
    if (code < 0) {
        // Unsigned, so that the smallest 64-bit number has an absolute value.
        const std::uint64_t number = 0 - static_cast<std::uint64_t>(code);
        // Example: -9 becomes 9 and is named by signalName when it knows it; numbers above
        // INT32_MAX and unnamed ones are given as digits.
        if (number <= INT32_MAX) {
            if (auto name = platform::signalName(static_cast<long long>(number)))
                return "signal " + *name;
        }
        return "signal " + std::to_string(number);
    }
    // A positive code other than 1, such as 2, gives "error 2"; 0 gives "error 0".
    return "error " + std::to_string(code);
}

std::string summary(const std::optional<std::int64_t>& exit_code, const std::string& server_version,
                    const std::string& distribution, const Environment& environment) {
    std::string text;
    // Every value is escaped as in log lines: none from the server, the
    // system or its drivers can forge a line of the summary that support
    // reads.
    const auto line = [&text](const char* label, const std::string& value) {
        text += label;
        text += escapeControls(value);
        text += '\n';
    };
    line("Report made:     ", formatted(environment.now(), "%Y-%m-%dT%H:%M:%S"));
    line("Launcher:        v", environment.launcherVersion);
    // An empty server version reads "unknown", an empty distribution "live", and a missing exit
    // code "-".
    line("Server:          ", server_version.empty() ? "unknown" : server_version);
    line("Distribution:    ", distribution.empty() ? "live" : distribution);
    line("Game exit:       ",
         exit_code ? describe_exit(*exit_code, environment.platform) : std::string("-"));
    line("System:          ", environment.systemText() + " (" + environment.machine() + ")");
    // The macOS line appears only on Mac; graphics only when _gpu_names found any, joined with ";
    // ".
    if (environment.platform == Platform::Mac)
        line("macOS:           ", environment.macVersion());
    const std::vector<std::string> gpus = _gpu_names(environment);
    if (!gpus.empty()) {
        std::string names;
        for (const auto& name : gpus)
            names += (names.empty() ? "" : "; ") + name;
        line("Graphics:        ", names);
    }
    if (environment.testDomain)
        line("Test environment: ", *environment.testDomain);
    return text;
}

std::vector<std::string> files(Platform platform) {
    // Order: game logs oldest first, then stderr.log, then launcher logs oldest first.
    std::vector<std::string> paths = _newest(LOG_DIR, GAME_LOG_PREFIX, GAME_LOGS, platform);
    const std::string errors = joined(LOG_DIR, STDERR_LOG, platform);
    std::error_code ignored;
    // Any error while checking counts as no stderr.log.
    if (fs::is_regular_file(fsPath(errors), ignored))
        paths.push_back(errors);
    for (auto& path :
         _newest(launcherLogDir(platform), LAUNCHER_LOG_PREFIX, LAUNCHER_LOGS, platform))
        paths.push_back(std::move(path));
    return paths;
}

Expected<std::string, FileError> build(const std::string& folder,
                                       const std::optional<std::int64_t>& exit_code,
                                       const std::string& server_version,
                                       const std::string& distribution,
                                       const Environment& environment) {
    using Result = Expected<std::string, FileError>;
    std::error_code made;
    // An existing folder is no error; any other failure ends the build before a file exists.
    fs::create_directories(fsPath(folder), made);
    if (made)
        return Result::failure({made.value(), made.message()});
    // One stamp per second, so two reports in the same second need the numbered names below.
    const std::string stamp = formatted(environment.now(), "%Y%m%d-%H%M%S");
    // Gathered before the file exists, so that it never lists itself.
    const std::vector<std::string> logs = files(environment.platform);

    // The Desktop's names are predictable: whatever stands at one (a link
    // planted there among others) is left alone for the next free name.
    platform::FileWriter out;
    std::string path;
    for (int number = 1;; ++number) {
        // Example: the first try has no suffix, then "-2", "-3", up to "-100".
        const std::string suffix = number == 1 ? "" : "-" + std::to_string(number);
        path = joined(folder, "MORVA-support-" + stamp + suffix + ".txt", environment.platform);
        auto error = out.create(path);
        if (!error)
            break;
        // Only a taken name moves on to the next number; any other error, or a taken hundredth
        // name, ends the build.
        if (!error->nameTaken || number == MAX_NAME_TRIES)
            return Result::failure(std::move(*error));
    }
    if (auto error = out.write(summary(exit_code, server_version, distribution, environment)))
        return Result::failure(std::move(*error));
    std::string list = "Logs:\n";
    for (const auto& log : logs)
        list += "  " + log + "\n";
    if (auto error = out.write(list))
        return Result::failure(std::move(*error));
    for (const auto& log : logs) {
        if (auto error = out.write(_header(log)))
            return Result::failure(std::move(*error));
        auto tail = _tail(log);
        // An unreadable log gets a note in its place, and the build goes on with the next one.
        std::string data =
            tail ? tail.value() : "[could not read this log: " + tail.error().message + "]";
        // Ends each tail with a newline, so the next header's blank line stays a line of its own.
        if (!data.empty() && data.back() != '\n')
            data += '\n';
        if (auto error = out.write(data))
            return Result::failure(std::move(*error));
    }
    // A close error is reported too, as the file may be incomplete.
    if (auto error = out.close())
        return Result::failure(std::move(*error));
    return path;
}

std::string windows_normal_path(const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '/', '\\');
    // The drive ("C:" or "\\server\share") and the root stay as they are.
    std::string prefix;
    std::size_t at = 0;
    // Example: "C:/a/./b/../c" gives prefix "C:", rooted, parts a and c: "C:\a\c".
    if (text.size() >= 2 && text[1] == ':') {
        prefix = text.substr(0, 2);
        at = 2;
    } else if (text.starts_with("\\\\") && !text.starts_with("\\\\\\")) {
        const std::size_t server = text.find('\\', 2);
        const std::size_t share =
            server == std::string::npos ? server : text.find('\\', server + 1);
        // With no share part, such as "\\server", the whole text is the prefix.
        at = share == std::string::npos ? text.size() : share;
        prefix = text.substr(0, at);
    }
    const bool rooted = at < text.size() && text[at] == '\\';
    std::vector<std::string> parts;
    std::size_t begin = at;
    // The test uses <= so the text after the last separator, even when empty, is one more part.
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\\', begin), text.size());
        const std::string part = text.substr(begin, end - begin);
        // ".." removes the previous part; above the root it is dropped, and in a relative path it
        // stays: "..\..\x" keeps both.
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string normal = prefix + (rooted ? "\\" : "");
    for (std::size_t i = 0; i < parts.size(); ++i)
        normal += (i ? "\\" : "") + parts[i];
    // An empty result, such as from "" or ".", becomes ".".
    return normal.empty() ? "." : normal;
}

std::vector<std::string> reveal_command(Platform platform, const std::string& path,
                                        const std::string& windowsFolder) {
    switch (platform) {
        case Platform::Windows:
            // By its full path: the search would look first in the launcher's
            // own folder, which is full of downloaded files.
            return {joined(windowsFolder, "explorer.exe", platform), "/select,",
                    windows_normal_path(path)};
        case Platform::Mac:
            // "open -R" shows the file selected in the Finder.
            return {"/usr/bin/open", "-R", path};
        case Platform::Linux:
            break;
    }
    // On Linux the containing folder is opened; the file itself is not selected.
    return {"xdg-open", posixFolder(path)};
}

bool reveal(const std::string& path, const Environment& environment, const RevealStart& start) {
    auto command = reveal_command(
        environment.platform, path,
        environment.platform == Platform::Windows ? environment.windowsFolder() : std::string());
    const auto fail = [&path](const std::string& why) {
        logErrorLine(":SupportBundle: Could not show " + path + ": " + why);
        return false;
    };
    if (environment.platform == Platform::Linux) {
        // On Linux the program is found by name first, so a missing xdg-open is logged with its
        // reason.
        const auto program = platform::findProgram(command.front());
        if (!program)
            return fail(program.error().message);
        command.front() = program.value();
    }
    // A start hook, when set, replaces the child process, and its error is logged the same way.
    if (start) {
        if (auto error = start(command))
            return fail(error->message);
        return true;
    }
    platform::ChildProcess child;
    if (auto error = child.start(command, platform::outlivingOptions()))
        return fail(error->message);
    // The child is handed to collectWhenEnded instead of being waited for here.
    platform::collectWhenEnded(std::move(child));
    return true;
}

}  // namespace launcher::SupportBundle
