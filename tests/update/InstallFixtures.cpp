#include "tests/update/InstallFixtures.h"

#include "launcher/platform/Spawn.h"
#include "launcher/platform/UpdateLock.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateInstallThread.h"
#include "tests/platform/LockHolder.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

namespace launcher::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Writes a file, making its folders first.
void writeAt(const fs::path& path, std::string_view bytes) {
    // A fresh TempDir has none of the nested folders, such as Contents/MacOS of a bundle.
    fs::create_directories(path.parent_path());
    writeFile(path, bytes);
}

// Shell lines that wait at the gate when GATE_VARIABLE is set.
std::string waitAtGate() {
    // When the variable is unset or empty the test succeeds and "||" skips the read; otherwise the
    // read blocks until a line comes through the FIFO.
    return std::string("[ -z \"$") + GATE_VARIABLE + "\" ] || read gate < \"$" + GATE_VARIABLE +
           "\"\n";
}

// A file's bytes; none while it is not there.
std::optional<std::string> fileText(const fs::path& file) {
    // Binary mode keeps the bytes exact; nullopt keeps a missing file apart from an empty one.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

fs::path writeScript(const fs::path& path, const std::string& body) {
    // The trailing newline ends the body's last line.
    writeAt(path, "#!/bin/sh\n" + body + "\n");
    // Owner read, write and execute, group read and execute; others get nothing.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

// Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s' and
// an empty text becomes ''.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A missing file fails the stream, so getline stops at once and the result is empty; a final
// newline adds no empty line.
std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const char* behaviourName(Behaviour behaviour) {
    switch (behaviour) {
        case Behaviour::Healthy:
            return "Healthy";
        case Behaviour::Crashes:
            return "Crashes";
        case Behaviour::Hangs:
            return "Hangs";
        case Behaviour::ExitsQuietly:
            return "ExitsQuietly";
        case Behaviour::WrongNonce:
            return "WrongNonce";
        case Behaviour::WrongVersion:
            return "WrongVersion";
        case Behaviour::WritesLate:
            return "WritesLate";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "?";
}

// The choice of clock decides whether the health wait can time out at all.
std::shared_ptr<MonotonicClock> healthClock(Behaviour behaviour, const fs::path& healthFile) {
    switch (behaviour) {
        case Behaviour::Healthy:
        case Behaviour::Crashes:
        case Behaviour::ExitsQuietly:
            return std::make_shared<HeldClock>();
        case Behaviour::WrongNonce:
        case Behaviour::WrongVersion:
            // A record there before the launcher started is not its own.
            return std::make_shared<HeldClock>([healthFile, before = fileText(healthFile)] {
                const auto now = fileText(healthFile);
                // Comparing optionals: an absent `before` and a present `now` count as different.
                return now && now != before;
            });
        case Behaviour::Hangs:
        case Behaviour::WritesLate:
            break;
    }
    // Hangs and WritesLate leave the switch and get the system clock, so the health timeout runs
    // in real time.
    return systemMonotonicClock();
}

std::string healthJson(const std::string& version, const std::string& nonce) {
    // Values go in unescaped, so a version or nonce must hold no quote or backslash.
    return R"({"version": ")" + version + R"(", "nonce": ")" + nonce + R"(", "time": 1.5})";
}

std::string recordRun(const fs::path& runs, const std::string& prefix) {
    // $$ stays outside the quotes, so the shell expands it to its own process id at run time:
    // prefix "old" gives files like old4711.
    const std::string file = shellQuote((runs / prefix).string()) + "$$";
    // The sid is the fourth field after the last ") " of /proc/$$/stat (state, ppid, pgrp,
    // session), so a command name holding ") " cannot shift it. The record is written to .part and
    // then renamed, and readRuns skips .part files, so a reader never sees half a record.
    return "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
           "err=$(readlink /proc/$$/fd/2)\n"
           "sid=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4)\n"
           "{ echo \"pid $$\"; for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
           "  echo \"cwd $(pwd)\"; echo \"in $in\"; echo \"out $out\"; echo \"err $err\"\n"
           "  echo \"sid $sid\"; } > " +
           file + ".part\nmv " + file + ".part " + file + "\n";
}

std::string fakeLauncher(const std::string& version, Behaviour behaviour, const fs::path& dataDir,
                         const fs::path& runs) {
    // Health records go to `dataDir`, which WindowsSetup sets to the install folder and MacSetup
    // to its data folder.
    const std::string health = shellQuote((dataDir / updater::HEALTH_FILE).string());
    // Written through a ".part" file, as the real writer does.
    const auto write = [&](const std::string& recordVersion, const std::string& nonce) {
        // The nonce may be "$MORVA_LAUNCHER_HEALTH_NONCE", which the shell expands inside the
        // double quotes when the script runs.
        return "printf '%s' \"{\\\"version\\\": \\\"" + recordVersion +
               "\\\", \\\"nonce\\\": \\\"" + nonce + "\\\", \\\"time\\\": 1.5}\" > " + health +
               ".part && mv " + health + ".part " + health + "\n";
    };
    std::string body =
        "# fake launcher " + version + "\n" + recordRun(runs) +
        "check=no; for a in \"$@\"; do [ \"$a\" = --health-check ] && check=yes; done\n" +
        waitAtGate();
    switch (behaviour) {
        case Behaviour::Healthy:
            body += write(version, "$MORVA_LAUNCHER_HEALTH_NONCE");
            // exec replaces the shell, so the sleeping process keeps the recorded pid and endRuns
            // can end it.
            body += "[ $check = yes ] && exit 0\nexec sleep 1000\n";
            break;
        case Behaviour::Crashes:
            // The shell kills itself, so its parent sees a death by signal rather than an exit
            // code.
            body += "kill -SEGV $$\n";
            break;
        case Behaviour::Hangs:
            body += "exec sleep 1000\n";
            break;
        case Behaviour::ExitsQuietly:
            body += "exit 0\n";
            break;
        case Behaviour::WrongNonce:
            // A fixed nonce in place of the one handed in through the environment.
            body += write(version, "0123456789abcdef0123456789abcdef") + "exec sleep 1000\n";
            break;
        case Behaviour::WrongVersion:
            body += write("9.9.9", "$MORVA_LAUNCHER_HEALTH_NONCE") + "exec sleep 1000\n";
            break;
        case Behaviour::WritesLate:
            body +=
                "sleep 3\n" + write(version, "$MORVA_LAUNCHER_HEALTH_NONCE") + "exec sleep 1000\n";
            break;
    }
    return body;
}

// The error_code overloads make a missing folder give an empty list instead of throwing. Directory
// order is unspecified, so runs come back in no set order, and an empty prefix takes every file.
std::vector<ProgramRun> readRuns(const fs::path& runs, const std::string& prefix) {
    std::vector<ProgramRun> found;
    std::error_code error;
    for (fs::directory_iterator it(runs, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.ends_with(".part"))
            continue;
        ProgramRun run;
        for (const auto& line : readLines(it->path())) {
            // The key runs up to the first space and the value is the rest; a line without a space
            // gives an empty value.
            const auto space = line.find(' ');
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            if (key == "pid")
                run.pid = std::stol(value);
            else if (key == "sid")
                run.session = std::stol(value);
            else if (key == "arg")
                run.args.push_back(value);
            else if (key == "cwd")
                run.cwd = value;
            else if (key == "in")
                run.in = value;
            else if (key == "out")
                run.out = value;
            else if (key == "err")
                run.err = value;
        }
        found.push_back(run);
    }
    return found;
}

// A zombie has exited but has not been reaped, so it counts as gone; an unreadable stat file means
// no such process.
bool processGone(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text))
        return true;
    const auto close = text.rfind(") ");
    // The state letter follows the last ") " of the stat line, just as in recordRun.
    return close != std::string::npos && text.compare(close + 2, 1, "Z") == 0;
}

bool waitUntilGone(long pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms and checks the deadline only after a failed check, so a process already
    // gone returns true even with a zero timeout.
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

fs::path processLockFile() {
    static const TempDir folder;
    // Static initialisation runs this once per process, so the working folder changes at the first
    // call only, and the static TempDir lasts for the rest of the process.
    static const bool entered = [] {
        fs::current_path(folder.path());
        return true;
    }();
    (void)entered;
    return folder / LOCK_NAME;
}

InstallRecord runInstall(const UpdaterEnvironment& env, const fs::path& installer,
                         const QString& kind, bool quiet,
                         const std::function<void(std::string_view)>& trace) {
    // Called first so that the working folder is in place before the install takes the lock.
    processLockFile();
    const LogRecorder log;
    const std::string bytes = readFile(installer);
    // The size and hash come from the installer's current bytes, so they follow any script that
    // setInstaller rewrote.
    UpdateInstallThread thread(QString::fromStdString(installer.string()), kind, "1.7.22",
                               static_cast<qint64>(bytes.size()),
                               QString::fromStdString(sha256Hex(bytes)), quiet, env);
    if (trace)
        thread.setTraceForTesting(trace);
    InstallRecord record;
    // install() runs on this thread, so each signal reaches its lambda at once and `record` is
    // filled before the call returns.
    QObject::connect(&thread, &UpdateInstallThread::statusUpdate,
                     [&](const QString& text) { record.statuses.push_back(text.toStdString()); });
    QObject::connect(&thread, &UpdateInstallThread::progressUpdate,
                     [&](int percent) { record.progress.push_back(percent); });
    record.result = thread.install();
    record.log = log.text();
    // Whatever the result, the install must have released the lock by the time it returns.
    EXPECT_EQ(LOCK.depth(), 0);
    return record;
}

bool lockIsFree() {
    LockHolder holder;
    // Any answer other than "held" counts as not free; a taken lock is released again, so the
    // check leaves it as it found it.
    if (holder.start(processLockFile()) != "held")
        return false;
    holder.release();
    return true;
}

void endRuns(const fs::path& runs) {
    for (const auto& run : readRuns(runs)) {
        // SIGKILL, because Hangs and the others that run on sleep for 1000 s.
        if (!processGone(run.pid))
            ::kill(static_cast<pid_t>(run.pid), SIGKILL);
    }
}

UpdaterEnvironment installEnvironment(const TempDir& dir) {
    UpdaterEnvironment env;
    env.frozen = true;
    setVariables(env, {});
    env.tempDir = (dir / "tmp").string();
    fs::create_directories(env.tempDir);
    env.launcherVersion = "1.7.21";
    // Children get this process's environment as it is when each one starts.
    env.environment = [] { return platform::currentEnvironment(); };
    env.healthTimeout = 5s;
    env.healthPause = 50ms;
    // Every wait ends by what it waits for; a test that wants a time-out
    // hands in a clock that runs.
    env.clock = std::make_shared<HeldClock>();
    env.writable = [](const std::string&) { return true; };
    return env;
}

// Windows ------------------------------------------------------------------

WindowsSetup::WindowsSetup(const std::string& folder)
    : installDir(dir / folder),
      launcher(installDir / "launcher.exe"),
      installer(dir / "downloads" / "setup_1.7.22.exe"),
      runs(dir / "runs"),
      env(installEnvironment(dir)) {
    fs::create_directories(runs);
    // runs exists first because the fake launcher's record goes there and a shell redirect makes
    // no folders.
    writeScript(launcher, fakeLauncher("1.7.21", Behaviour::Healthy, installDir, runs));
    oldBytes = readFile(launcher);
    env.platform = Platform::Windows;
    env.programPath = launcher.string();
    // The defaults: a healthy 1.7.22 that the installer puts in place, exit 0, no delay.
    setNewLauncher(Behaviour::Healthy);
    setInstaller(0);
}

WindowsSetup::~WindowsSetup() {
    endRuns(runs);
    // installerPid is empty when the installer never ran.
    if (const auto pid = installerPid(); pid && !processGone(*pid))
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
}

void WindowsSetup::setNewLauncher(Behaviour behaviour, const std::string& version) {
    // The installer copies this payload into the install folder, where the new launcher's health
    // record also goes.
    writeScript(dir / "payload" / "launcher.exe",
                fakeLauncher(version, behaviour, installDir, runs));
    newBytes = readFile(dir / "payload" / "launcher.exe");
}

void WindowsSetup::setInstaller(int exitCode, bool writesLauncher, double seconds) {
    // std::to_string gives fixed decimals: 3 seconds makes "1.500000" before and after the write,
    // 0 makes "0.000000".
    const std::string half = std::to_string(seconds / 2);
    std::string body = "echo $$ > " + shellQuote((dir / "installer-pid").string()) +
                       "\nprintf '%s\\n' \"$@\" > " +
                       shellQuote((dir / "installer-args").string()) +
                       "\nfolder=\nfor a in \"$@\"; do case \"$a\" in /D=*) folder=\"${a#/D=}\";; "
                       "esac; done\nsleep " +
                       half + "\n" + waitAtGate();
    // The copy lands as .tmp and a rename swaps launcher.exe in one step; `folder` is the value of
    // the last /D= argument.
    if (writesLauncher)
        body += "cp " + shellQuote((dir / "payload" / "launcher.exe").string()) +
                " \"$folder/launcher.exe.tmp\" && mv \"$folder/launcher.exe.tmp\" "
                "\"$folder/launcher.exe\"\n";
    body += "sleep " + half + "\nexit " + std::to_string(exitCode);
    writeScript(installer, body);
}

std::vector<std::string> WindowsSetup::installerArgs() const {
    // One argument per line, as the installer's printf wrote them.
    return readLines(dir / "installer-args");
}

std::optional<long> WindowsSetup::installerPid() const {
    const auto lines = readLines(dir / "installer-pid");
    if (lines.empty())
        return std::nullopt;
    return std::stol(lines.front());
}

qint64 WindowsSetup::installerSize() const {
    return static_cast<qint64>(fs::file_size(installer));
}

QString WindowsSetup::installerSha256() const {
    return QString::fromStdString(sha256Hex(readFile(installer)));
}

// macOS --------------------------------------------------------------------

namespace {

// An empty `executable` leaves the CFBundleExecutable key out altogether.
std::string infoPlist(const std::optional<std::string>& executable) {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "  <key>CFBundleIdentifier</key><string>example.velmora.launcher</string>\n";
    if (executable)
        plist += "  <key>CFBundleExecutable</key><string>" + *executable + "</string>\n";
    return plist + "</dict>\n</plist>\n";
}

// The first line of every fake tool: one line of its name and arguments,
// separated by "|", appended to the tools' log.
std::string logToolRun(const fs::path& toolsLog) {
    // basename of $0 gives the tool's name; "open -a x" becomes the line "open|-a|x". Appending
    // lets every run of every tool accumulate in one log.
    return "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; "
           "done; echo; } >> " +
           shellQuote(toolsLog.string()) + "\n";
}

}  // namespace

MacSetup::MacSetup()
    : app(dir / "Applications" / "Velmora.app"),
      image(dir / "image"),
      imageFile(dir / "downloads" / "Velmora_1.7.22.dmg"),
      dataDir(dir / "data"),
      tempDir(dir / "tmp"),
      runs(dir / "runs"),
      toolsLog(dir / "tools.log"),
      env(installEnvironment(dir)) {
    fs::create_directories(runs);
    fs::create_directories(dataDir);
    // The old bundle gets writeBundle's defaults: executable Velmora, a valid signature, team
    // TEAM1.
    writeBundle(app, fakeLauncher("1.7.21", Behaviour::Healthy, dataDir, runs));
    oldProgram = readFile(app / "Contents" / "MacOS" / "Velmora");
    setNewLauncher(Behaviour::Healthy);
    // Only the file's presence matters: the fake hdiutil copies from `image`, never from this
    // file.
    writeAt(imageFile, "a disk image");

    const fs::path tools = dir / "tools";
    const std::string record = logToolRun(toolsLog);
    // attach takes the argument after -mountpoint, waits at the gate and copies the image folder's
    // contents into the mount; detach empties the mount folder but leaves it in place.
    writeScript(tools / "hdiutil",
                record +
                    "case \"$1\" in\n"
                    "attach) prev=; for a in \"$@\"; do [ \"$prev\" = -mountpoint ] && "
                    "mount=\"$a\"; prev=\"$a\"; done\n  " +
                    waitAtGate() + "  cp -R " + shellQuote(image.string()) +
                    "/. \"$mount/\" ;;\n"
                    "detach) find \"$2\" -mindepth 1 -delete ;;\n"
                    "esac\n");
    // The real tool writes what it says to standard error.
    writeScript(tools / "codesign",
                record + "if [ \"$1\" = --verify ]; then " + waitAtGate() +
                    "  sig=\"$4/Contents/_CodeSignature\"\n"
                    "  [ \"$(head -n 1 \"$sig/fake\")\" = valid ] && exit 0\n"
                    "  cat \"$sig/message\" >&2; exit 1; fi\n"
                    "sig=\"$2/Contents/_CodeSignature\"\n"
                    "echo \"Executable=$2/Contents/MacOS/Velmora\" >&2\n"
                    "team=$(sed -n 2p \"$sig/fake\")\n"
                    "[ -n \"$team\" ] && echo \"TeamIdentifier=$team\" >&2\nexit 0\n");
    slowCopy(0);
    // open only logs its run.
    writeScript(tools / "open", record);

    env.platform = Platform::Mac;
    env.programPath = (app / "Contents" / "MacOS" / "Velmora").string();
    env.macDataDir = dataDir.string();
    env.tempDir = tempDir.string();
    env.macTools = {(tools / "open").string(), (tools / "hdiutil").string(),
                    (tools / "codesign").string(), (tools / "ditto").string()};
    // One argument holds a space, so a launch that splits it shows as two arg lines in the run
    // record.
    env.arguments = {"--dev", "two words"};
    // The lambda captures `this` and reads notWritable at each call, so tests may add paths after
    // construction.
    env.writable = [this](const std::string& path) { return !notWritable.contains(path); };
}

MacSetup::~MacSetup() {
    endRuns(runs);
}

fs::path MacSetup::staged() const {
    return app.parent_path() / ".Velmora.app.new";
}

fs::path MacSetup::previous() const {
    return app.parent_path() / ".Velmora.app.prev";
}

void MacSetup::writeBundle(const fs::path& bundle, const std::string& program,
                           const std::optional<std::string>& executable, bool valid,
                           const std::string& team, const std::string& verifyMessage) {
    writeAt(bundle / "Contents" / "Info.plist", infoPlist(executable));
    writeScript(bundle / "Contents" / "MacOS" / "Velmora", program);
    writeAt(bundle / "Contents" / "_CodeSignature" / "fake",
            std::string(valid ? "valid" : "invalid") + "\n" + team + "\n");
    writeAt(bundle / "Contents" / "_CodeSignature" / "message", verifyMessage);
}

void MacSetup::setNewLauncher(Behaviour behaviour, const std::string& version) {
    // Cleared first so nothing of an earlier bundle stays in the image.
    fs::remove_all(image);
    writeBundle(image / "Velmora.app", fakeLauncher(version, behaviour, dataDir, runs));
}

void MacSetup::failAttach(int code) {
    // The whole hdiutil is replaced, so detach also only logs and exits with this code.
    writeScript(dir / "tools" / "hdiutil", logToolRun(toolsLog) + "exit " + std::to_string(code));
}

void MacSetup::slowCopy(double seconds) {
    // Called as "ditto SRC DST": it makes DST, sleeps, then copies SRC's contents into it.
    writeScript(dir / "tools" / "ditto", logToolRun(toolsLog) + waitAtGate() +
                                             "mkdir -p \"$2\" && sleep " + std::to_string(seconds) +
                                             " && cp -R \"$1/.\" \"$2/\"");
}

void MacSetup::failCopy() {
    // Leaves Contents/part in the target and exits 5, so a partly copied bundle stays behind.
    writeScript(dir / "tools" / "ditto", logToolRun(toolsLog) +
                                             "mkdir -p \"$2/Contents\" && echo partial > "
                                             "\"$2/Contents/part\"\nexit 5");
}

std::vector<std::vector<std::string>> MacSetup::toolRuns() const {
    std::vector<std::vector<std::string>> result;
    for (const auto& line : readLines(toolsLog)) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (;;) {
            const auto bar = line.find('|', at);
            // When no bar is left, npos - at makes substr take the rest of the line: "open|-a|x"
            // gives open, -a and x, and an empty argument gives an empty field.
            fields.push_back(line.substr(at, bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
        result.push_back(fields);
    }
    return result;
}

std::vector<std::string> MacSetup::mountFolders() const {
    std::vector<std::string> found;
    // The iterator's throwing form is used; tempDir is made by installEnvironment.
    for (const auto& entry : fs::directory_iterator(tempDir)) {
        if (entry.path().filename().string().starts_with("morva-update-"))
            found.push_back(entry.path().string());
    }
    return found;
}

std::string MacSetup::bundleText(const fs::path& bundle) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        const std::string relative = fs::relative(entry.path(), bundle).string();
        // Files give "relative=contents" and folders "relative/"; sorting makes the text
        // independent of iteration order.
        entries.push_back(relative +
                          (entry.is_regular_file() ? "=" + readFile(entry.path()) : "/"));
    }
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& entry : entries)
        text += entry + "\n";
    return text;
}

}  // namespace launcher::test
