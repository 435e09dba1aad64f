// Runs one quiet launcher install in a process of its own, for the tests
// that kill the installing process. Usage:
//   install_child <lock folder> <kill at> <kind> <installer> <platform: win|mac>
//                 <program path> <mac data folder> <temporary folder> <tools folder>
//                 <installer's SHA-256>
// Prints "point <name>" at every named point of the install, and at the
// point <kill at>, written "<name>#<n>" for the n-th time (from 1) that the
// install passes that point, "killed <name>" before it ends itself with
// SIGKILL ("none": never); else "result <outcome> <message>" at the end.
// A point passed a third time in a row or more is neither printed nor
// counted: how often a running step is looked at depends on the machine.
// When $VELMORA_TEST_GATE names a FIFO, the program the install waits for
// (the installer, a tool, the new launcher) waits there until the install
// has passed its point a second time in a row, so that every run passes each
// of these points twice.

#include "launcher/globals/Log.h"
#include "launcher/platform/Spawn.h"
#include "launcher/update/UpdateInstallThread.h"
#include "tests/update/InstallFixtures.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

// One line into the gate lets the program waiting there go on. The test
// holds the FIFO open, so the line waits for a reader that comes later.
void letThrough(const char* gate) {
    const int fd = ::open(gate, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "\n", 1) != 1) {
        launcher::logErrorLine("install_child: cannot write to the gate");
        std::abort();
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 11) {
        launcher::logErrorLine(
            "usage: install_child LOCKDIR KILLAT KIND INSTALLER PLATFORM "
            "PROGRAM MACDATA TEMP TOOLS SHA256");
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::filesystem::current_path(argv[1]);
    const std::string killAt = argv[2];
    const std::string tools = argv[9];

    launcher::UpdaterEnvironment env;
    env.platform =
        std::string(argv[5]) == "mac" ? launcher::Platform::Mac : launcher::Platform::Windows;
    env.frozen = true;
    env.programPath = argv[6];
    env.macDataDir = argv[7];
    env.tempDir = argv[8];
    env.launcherVersion = "1.7.21";
    env.variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    env.environment = [] { return launcher::platform::currentEnvironment(); };
    env.healthPause = std::chrono::milliseconds(50);
    env.macTools = {tools + "/open", tools + "/hdiutil", tools + "/codesign", tools + "/ditto"};
    env.writable = [](const std::string&) { return true; };

    const std::string installer = argv[4];
    const auto size = static_cast<qint64>(std::filesystem::file_size(installer));
    launcher::UpdateInstallThread thread(QString::fromStdString(installer), argv[3], "1.7.22", size,
                                         QString::fromLatin1(argv[10]), true, env);
    const char* gate = std::getenv(launcher::test::GATE_VARIABLE);
    std::map<std::string, int, std::less<>> passed;
    std::string previous;
    int inARow = 0;
    thread.setTraceForTesting([&](std::string_view point) {
        inARow = point == previous ? inARow + 1 : 1;
        previous = point;
        if (inARow > 2)
            return;
        const int time = ++passed[std::string(point)];
        if (killAt == std::string(point) + "#" + std::to_string(time)) {
            launcher::logLine("killed " + std::string(point));
            ::kill(::getpid(), SIGKILL);
        }
        launcher::logLine("point " + std::string(point));
        if (inARow == 2 && gate)
            letThrough(gate);
    });
    const auto result = thread.install();
    launcher::logLine("result " + result.outcome + " " + result.message);
    return 0;
}
