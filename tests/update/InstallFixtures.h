#pragma once

// Shared fixtures of the install tests: fake launchers, a fake installer and
// fake macOS tools as shell scripts that record how they were run, and the
// updater environments of an installed Windows launcher and of a macOS
// bundle around them.

#include "launcher/update/InstallRun.h"
#include "launcher/update/UpdaterEnvironment.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace launcher::test {

// Makes an executable shell script at `path` (its folders too).
std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body);
// A word for the shell, in single quotes.
std::string shellQuote(const std::string& text);
// The lines of a text file; none when it is missing.
std::vector<std::string> readLines(const std::filesystem::path& file);

// The variable that may name a FIFO where the fake programs below wait for
// a line before they go on: the installer half-way, the disk image's attach,
// the signature check, the copy, and a fake launcher before it behaves. Only
// the kill test sets it, for the install it runs in a child process.
inline constexpr const char* GATE_VARIABLE = "VELMORA_TEST_GATE";

// What a fake new launcher does once started.
enum class Behaviour {
    Healthy,       // writes its record; a health check then ends, a normal start runs on
    Crashes,       // dies of SIGSEGV at once
    Hangs,         // runs on and writes nothing
    ExitsQuietly,  // exits with 0 and writes nothing
    WrongNonce,    // writes a record with another nonce, runs on
    WrongVersion,  // writes a record of another version, runs on
    WritesLate,    // writes its record 3 s after it starts
};
const char* behaviourName(Behaviour behaviour);

// The clock of an install whose new launcher behaves so, its record going
// to `healthFile`: the health wait ends the way the behaviour means it to on
// any machine. One that ends the wait itself (by its record or its end)
// holds the time still; one that writes a record that does not count lets
// the time run once that record is there; one that writes none in time
// lets it run at once.
std::shared_ptr<MonotonicClock> healthClock(Behaviour behaviour,
                                            const std::filesystem::path& healthFile);

// Shell lines that record how a fake program was run, in a file of `runs`
// named `prefix` and its process id: see ProgramRun.
std::string recordRun(const std::filesystem::path& runs, const std::string& prefix = "");

// A fake launcher of `version`: it records its run as a file named by its
// process id in `runs`, then behaves. Its health record goes to `dataDir`.
std::string fakeLauncher(const std::string& version, Behaviour behaviour,
                         const std::filesystem::path& dataDir, const std::filesystem::path& runs);

// How a fake program was run.
struct ProgramRun {
    long pid = 0;
    long session = 0;
    std::vector<std::string> args;
    std::string cwd;
    std::string in, out, err;  // where its standard streams pointed
};
// The runs recorded in `runs` whose files begin with `prefix`.
std::vector<ProgramRun> readRuns(const std::filesystem::path& runs, const std::string& prefix = "");

// No such process, or only a zombie.
bool processGone(long pid);
bool waitUntilGone(long pid, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The JSON of a health record.
std::string healthJson(const std::string& version, const std::string& nonce);

// An updater environment for the install tests: every wait short, the
// process's own environment for children, everything writable.
UpdaterEnvironment installEnvironment(const TempDir& dir);

// The update lock of this test process: its working folder becomes a
// private folder at the first call, where LOCK keeps its file for the rest
// of the process. The path of that file.
std::filesystem::path processLockFile();

// One install through UpdateInstallThread::install(), as the quiet install
// runs it, and what it reported.
struct InstallRecord {
    updater::InstallResult result;
    std::vector<std::string> statuses;
    std::vector<int> progress;
    std::string log;
};
// `installer`'s size and SHA-256 are taken as the manifest would give them.
// Checks that this process holds no update lock afterwards.
InstallRecord runInstall(const UpdaterEnvironment& env, const std::filesystem::path& installer,
                         const QString& kind, bool quiet = false,
                         const std::function<void(std::string_view)>& trace = {});

// Whether another process can take the update lock of this process now.
bool lockIsFree();

// Ends every fake launcher that a test left running.
void endRuns(const std::filesystem::path& runs);

// An installed Windows launcher (scripts in place of the programs):
// <dir>/<folder>/launcher.exe, an installer that records its arguments and
// puts a new launcher.exe in place, and the new launcher it installs.
class WindowsSetup {
public:
    explicit WindowsSetup(const std::string& folder = "install");
    ~WindowsSetup();

    TempDir dir;
    std::filesystem::path installDir;
    std::filesystem::path launcher;   // <installDir>/launcher.exe
    std::filesystem::path installer;  // <dir>/downloads/setup_1.7.22.exe
    std::filesystem::path runs;       // where the fake launchers record their runs
    UpdaterEnvironment env;
    std::string oldBytes;  // the running launcher
    std::string newBytes;  // the one the installer puts in place

    // The installer's behaviour: its exit code, whether it writes the new
    // launcher.exe, and how long it takes (seconds, half before and half
    // after writing).
    void setInstaller(int exitCode, bool writesLauncher = true, double seconds = 0);
    // The new launcher the installer puts in place.
    void setNewLauncher(Behaviour behaviour, const std::string& version = "1.7.22");
    std::vector<std::string> installerArgs() const;
    std::optional<long> installerPid() const;
    // The installer's size and SHA-256, as the manifest entry gives them.
    qint64 installerSize() const;
    QString installerSha256() const;

    std::filesystem::path previous() const { return installDir / "launcher_prev.exe"; }
    std::filesystem::path failed() const { return installDir / "launcher.exe.failed"; }
};

// A macOS bundle (scripts in place of the programs) at
// <dir>/Applications/Velmora.app, a disk image (a folder that the fake
// hdiutil copies to its mount point) with the new bundle, and the fake
// tools, which record every run in <dir>/tools.log.
class MacSetup {
public:
    MacSetup();
    ~MacSetup();

    TempDir dir;
    std::filesystem::path app;        // the running bundle
    std::filesystem::path image;      // what the disk image holds
    std::filesystem::path imageFile;  // the downloaded disk image
    std::filesystem::path dataDir;
    std::filesystem::path tempDir;
    std::filesystem::path runs;
    std::filesystem::path toolsLog;
    UpdaterEnvironment env;
    std::set<std::string> notWritable;  // paths the access check refuses
    std::string oldProgram;             // the running bundle's program

    std::filesystem::path staged() const;
    std::filesystem::path previous() const;

    // A bundle with this program (and CFBundleExecutable; none: the key is
    // missing), signed by `team` ("" none) and valid or not.
    static void writeBundle(const std::filesystem::path& bundle, const std::string& program,
                            const std::optional<std::string>& executable = "Velmora",
                            bool valid = true, const std::string& team = "TEAM1",
                            const std::string& verifyMessage = "");
    // The new bundle in the image.
    void setNewLauncher(Behaviour behaviour, const std::string& version = "1.7.22");
    // Makes the attach fail with this exit code.
    void failAttach(int code);
    // Makes the copy tool fail after writing part of the copy.
    void failCopy();
    // The copy takes this long (seconds).
    void slowCopy(double seconds);
    // Every tool run so far: its name and arguments.
    std::vector<std::vector<std::string>> toolRuns() const;
    // The mount folders that exist in the temporary folder.
    std::vector<std::string> mountFolders() const;
    // A listing of a bundle: relative paths with their contents.
    static std::string bundleText(const std::filesystem::path& bundle);
};

}  // namespace launcher::test
