// velmora-patchrun: one patch run on a game folder, for tests and
// benchmarks. Every signal of the run is printed as one line:
//     signal statusUpdate Checking files for updates (File 1 / 3)...
// The play token comes from the environment variable VELMORA_PATCHRUN_TOKEN
// or from the file named by --token-file, never from the command line.
// Exit code: 0 when patchFinished(true), 1 when patchFinished(false), 3 when
// the run was cancelled (SIGINT/SIGTERM), 2 for a usage error.
// For tests, --kill-after N ends the tool's process group with SIGKILL right
// after the N-th signal line; the run cannot get past that signal before.

#include "launcher/globals/LibraryCleanup.h"
#include "launcher/globals/Log.h"
#include "launcher/patcher/LauncherPatcherThread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using launcher::patcher::LauncherPatcherThread;
using launcher::patcher::PatcherServices;

constexpr qint64 MAX_TOKEN_BYTES = 64 * 1024;
constexpr const char* TOKEN_VARIABLE = "VELMORA_PATCHRUN_TOKEN";

int g_signalPipe[2] = {-1, -1};

// Signal lines printed so far, and after which one the process group dies
// (0: never).
int g_printed = 0;
int g_killAfter = 0;

extern "C" void onStopSignal(int) {
    const char byte = 1;
    // Nothing else is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

void usage(const std::string& problem) {
    launcher::logErrorLine("velmora-patchrun: " + problem);
    launcher::logErrorLine(
        "usage: velmora-patchrun --game-dir DIR [--distribution NAME] [--repair]\n"
        "                        [--token-file FILE] [--server HOST:PORT --ca-file PEM]\n"
        "                        [--kill-after N]\n"
        "The play token is read from $VELMORA_PATCHRUN_TOKEN or --token-file.\n"
        "--kill-after N (for tests): SIGKILL to the tool's own process group right\n"
        "after the N-th signal line; each signal waits until its line is printed.");
}

// The token's first line; nothing when the file cannot be read.
std::optional<QString> readTokenFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content = file.read(MAX_TOKEN_BYTES + 1);
    if (content.size() > MAX_TOKEN_BYTES)
        return std::nullopt;
    const auto end = content.indexOf('\n');
    if (end >= 0)
        content.truncate(end);
    if (content.endsWith('\r'))
        content.chop(1);
    return QString::fromUtf8(content);
}

void print(const char* name, const std::string& value) {
    std::string escaped;
    launcher::logLine({"signal ", name, " ", launcher::escapedControls(value, escaped)});
    // The run waits inside this signal: the kill lands at this step.
    if (++g_printed == g_killAfter)
        ::kill(0, SIGKILL);
}

const char* yesNo(bool value) {
    return value ? "true" : "false";
}

}  // namespace

int main(int argc, char** argv) {
    // The patch thread's exit clean-up may still run after its wait.
    launcher::keepLibraryCleanupFromRacingWorkers();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"game-dir", "The game folder.", "dir"});
    parser.addOption({"distribution", "The distribution (empty: the live game).", "name"});
    parser.addOption({"repair", "Re-check every file."});
    parser.addOption({"token-file", "A file whose first line is the play token.", "file"});
    parser.addOption({"server",
                      "The download server's host[:port] instead of the live one; it also "
                      "serves the release feed.",
                      "host"});
    parser.addOption({"ca-file", "The only CA trusted for --server.", "pem"});
    parser.addOption({"kill-after",
                      "For tests: SIGKILL to the own process group after the n-th signal line.",
                      "n"});
    if (!parser.parse(app.arguments())) {
        usage(parser.errorText().toStdString());
        return 2;
    }
    if (!parser.isSet("game-dir") || !parser.positionalArguments().isEmpty()) {
        usage("--game-dir is required and nothing else is taken");
        return 2;
    }
    if (parser.isSet("ca-file") && !parser.isSet("server")) {
        usage("--ca-file goes with --server");
        return 2;
    }

    if (parser.isSet("kill-after")) {
        bool number = false;
        g_killAfter = parser.value("kill-after").toInt(&number);
        if (!number || g_killAfter < 1) {
            usage("--kill-after takes a whole number from 1");
            return 2;
        }
        // A group of its own, so that the kill takes the patch tool along
        // and never the caller.
        if (::getpgrp() != ::getpid() && ::setpgid(0, 0) != 0) {
            usage("cannot make a process group of its own");
            return 2;
        }
    }

    QString token;
    if (parser.isSet("token-file")) {
        const auto read = readTokenFile(parser.value("token-file"));
        if (!read) {
            usage("cannot read the token file");
            return 2;
        }
        token = *read;
    } else if (const char* value = std::getenv(TOKEN_VARIABLE)) {
        token = QString::fromUtf8(value);
    }
    // Children (the patch tool) inherit the environment: the token stays here.
    ::unsetenv(TOKEN_VARIABLE);

    PatcherServices services;
    if (parser.isSet("server")) {
        services.downloadHost = parser.value("server").toStdString();
        // The release feed is asked of the same test service, never of the
        // live API host.
        services.releaseFeedUrl = "https://" + services.downloadHost + "/releases/feed/";
        if (parser.isSet("ca-file")) {
            const std::string ca =
                QDir::current().absoluteFilePath(parser.value("ca-file")).toStdString();
            services.trust = [ca](std::string_view) { return launcher::net::TlsTrust::only(ca); };
        }
    }

    // Every path of a patch run is relative to the game folder, the lock
    // file's too.
    if (!QDir::setCurrent(parser.value("game-dir"))) {
        usage("cannot enter the game folder");
        return 2;
    }

    LauncherPatcherThread thread(parser.value("distribution"), parser.isSet("repair"), token);
    thread.setServices(std::move(services));
    thread.setLockstepReportsForTesting(g_killAfter > 0);

    std::optional<bool> finished;
    QObject::connect(&thread, &LauncherPatcherThread::progressUpdate, &app,
                     [](int value) { print("progressUpdate", std::to_string(value)); });
    QObject::connect(&thread, &LauncherPatcherThread::progressVisible, &app,
                     [](bool value) { print("progressVisible", yesNo(value)); });
    QObject::connect(&thread, &LauncherPatcherThread::statusUpdate, &app,
                     [](const QString& text) { print("statusUpdate", text.toStdString()); });
    QObject::connect(&thread, &LauncherPatcherThread::serverVersion, &app,
                     [](const QString& text) { print("serverVersion", text.toStdString()); });
    QObject::connect(&thread, &LauncherPatcherThread::showRelease, &app,
                     [](bool value) { print("showRelease", yesNo(value)); });
    QObject::connect(&thread, &LauncherPatcherThread::playButtonEnabled, &app,
                     [](bool value) { print("playButtonEnabled", yesNo(value)); });
    QObject::connect(
        &thread, &LauncherPatcherThread::manifestLoaded, &app, [](const QVariantMap& info) {
            print("manifestLoaded", "exec=" + info.value("exec").toString().toStdString());
        });
    QObject::connect(&thread, &LauncherPatcherThread::patchFinished, &app, [&finished](bool value) {
        finished = value;
        print("patchFinished", yesNo(value));
    });
    QObject::connect(&thread, &QThread::finished, &app, &QCoreApplication::quit);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        launcher::logErrorLine("velmora-patchrun: no signal pipe");
        return 2;
    }
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&thread] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        thread.requestInterruption();
    });
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    thread.start();
    app.exec();
    thread.wait();
    if (!finished)
        return 3;
    return *finished ? 0 : 1;
}
