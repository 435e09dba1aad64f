/*
 * Gives a program a session of its own: an environment whose home and XDG folders lie in a test
 * folder with no bus or display variables, and a dbus-run-session prefix whose bus has no service
 * folders. The caller creates the folder and appends the program after the prefix.
 */
#include "tests/support/PrivateSession.h"

#include "tests/support/TempDir.h"

#include <QString>

#include <string>

namespace launcher::test {

QProcessEnvironment privateSessionEnvironment(const std::filesystem::path& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Dropping these keeps the program from reaching the caller's bus or display.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    const struct {
        const char* name;
        const char* folder;
    } places[] = {{"HOME", "home"},
                  {"XDG_CONFIG_HOME", "config"},
                  {"XDG_CONFIG_DIRS", "config-dirs"},
                  {"XDG_DATA_HOME", "data"},
                  // Nothing there: no bus of the caller's session to be found.
                  {"XDG_RUNTIME_DIR", "run"}};
    // Each name gets its own empty subfolder: a folder of /tmp/t gives HOME=/tmp/t/home and
    // XDG_DATA_HOME=/tmp/t/data.
    for (const auto& place : places) {
        const std::filesystem::path path = folder / place.folder;
        std::filesystem::create_directories(path);
        environment.insert(place.name, QString::fromStdString(path.string()));
    }
    return environment;
}

QStringList privateBusCommand(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    // The configuration lists no service folders, so nothing can be started on demand. The bus
    // listens in `folder`, authenticates by EXTERNAL, and its policy lets any client own names and
    // send to any destination.
    const fs::path config = folder / "no-services.conf";
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:tmpdir=" +
                  folder.string() +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
    // The wrapper runs dbus-daemon with the arguments dbus-run-session passes and appends its
    // error output to bus.log.
    const fs::path daemon = folder / "quiet-dbus-daemon";
    writeFile(daemon,
              "#!/bin/sh\nexec dbus-daemon \"$@\" 2>>\"" + (folder / "bus.log").string() + "\"\n");
    // owner_all makes the wrapper executable by its owner, which dbus-run-session needs to run it.
    fs::permissions(daemon, fs::perms::owner_all);
    // The trailing "--" ends dbus-run-session's options, so the caller's program and its arguments
    // follow.
    return {"dbus-run-session", "--dbus-daemon=" + QString::fromStdString(daemon.string()),
            "--config-file=" + QString::fromStdString(config.string()), "--"};
}

}  // namespace launcher::test
