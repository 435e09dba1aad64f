// velmora-gameservice: the local game service as a program, for the demo and
// end-to-end runs (scripts/in-test-network.sh starts it in a private network
// namespace). It answers HTTPS for the hosts of one test domain from a
// content folder (GameContent.h), logs every request as one line without any
// secret, and runs until SIGINT or SIGTERM.
//
// Exit codes: 0 after a stop signal, 1 when it cannot start, 2 for a usage
// error.

#include "launcher/globals/Log.h"
#include "tools/gameservice/GameService.h"
#include "tools/gameservice/ServiceError.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using launcher::gameservice::GameService;
using launcher::gameservice::GameServiceOptions;

void usage(const std::string& problem) {
    // The problem line comes first, then the synopsis, both to the error log.
    launcher::logErrorLine("velmora-gameservice: " + problem);
    launcher::logErrorLine(
        "usage: velmora-gameservice --content DIR [--domain NAME] [--port N]\n"
        "                           [--ca-out FILE | --cert PEM --key PEM]\n"
        "                           [--throttle BYTES_PER_SECOND] [--record FILE]\n"
        "                           [--ready-file FILE] [--quiet]");
}

// Writes `text` to `file` through a temporary name, so that a reader never
// sees half of it.
void writeWhole(const fs::path& file, const std::string& text) {
    // The temporary file sits beside the target, so the rename below stays within one filesystem
    // and a reader finds either no file or the whole text.
    const fs::path part = file.string() + ".part";
    {
        // trunc drops whatever an earlier run left in the .part file.
        std::ofstream out(part, std::ios::trunc);
        out << text;
        // The stream state is checked inside the block, before out goes out of scope and closes.
        if (!out)
            throw launcher::gameservice::ServiceError(part.string() + ": cannot be written");
    }
    fs::rename(part, file);
}

// Builds the start-up summary: port and host names, then for each distribution whether it is
// gated, its file, patch and platform counts, then the usernames quoted with their two-factor and
// unusual-location flags, with no secret values.
std::string describe(const GameService& service) {
    std::ostringstream text;
    text << ":GameService: Serving on 127.0.0.1:" << service.port() << " for";
    for (const auto& name : service.hostNames())
        text << ' ' << name;
    for (const auto& [name, distribution] : service.content().distributions) {
        // An empty distribution name is shown as live, any other in single quotes.
        text << "\n:GameService: Distribution " << (name.empty() ? "live" : "'" + name + "'")
             << ": " << (distribution.gated ? "gated" : "not gated")
             << ", files: " << distribution.fileCount << ", patches: " << distribution.patchCount
             << ", platforms:";
        for (const auto& platform : distribution.platforms)
            text << ' ' << platform;
    }
    text << "\n:GameService: Accounts:";
    for (const auto& account : service.content().accounts) {
        text << ' ' << launcher::quoteForLog(account.username);
        if (!account.twoFactorCode.empty())
            text << " (two-factor)";
        if (account.unusualLocation)
            text << " (unusual location)";
    }
    return text.str();
}

}  // namespace

// Parses and checks the options (exit 2 on any problem), blocks the stop signals, builds the
// service (exit 1 if that throws), then waits for SIGINT or SIGTERM and destroys the service (exit
// 0).
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"content", "The content folder.", "dir"});
    parser.addOption({"domain", "The test domain (default velmora.test).", "name"});
    parser.addOption({"port", "The port on 127.0.0.1 (default 443; 0: any free port).", "n"});
    parser.addOption(
        {"ca-out", "Where to write the certificate of the test CA made at start.", "file"});
    parser.addOption(
        {"cert", "The service's certificate (PEM) instead of one made at start.", "pem"});
    parser.addOption({"key", "The private key (PEM) of --cert.", "pem"});
    parser.addOption(
        {"throttle",
         "Bytes per second for game files and the launcher's update files (default: no limit).",
         "n"});
    parser.addOption({"record", "A file that gets every request as one JSON line.", "file"});
    parser.addOption(
        {"ready-file", "A file written with the port once the service listens.", "file"});
    parser.addOption({"quiet", "Do not log every request."});
    if (!parser.parse(app.arguments())) {
        usage(parser.errorText().toStdString());
        return 2;
    }
    // Any positional argument is refused as well as a missing --content.
    if (!parser.isSet("content") || !parser.positionalArguments().isEmpty()) {
        usage("--content is required and nothing else is taken");
        return 2;
    }
    // --cert and --key must both be set or both absent, and a given certificate excludes --ca-out,
    // which copies the CA that is made only when no certificate is given.
    if (parser.isSet("cert") != parser.isSet("key") ||
        (parser.isSet("cert") && parser.isSet("ca-out"))) {
        usage("--cert and --key go together, and not with --ca-out");
        return 2;
    }

    GameServiceOptions options;
    options.content = parser.value("content").toStdString();
    if (parser.isSet("domain"))
        options.domain = parser.value("domain").toStdString();
    bool number = true;
    // Without --port the default is 443. toInt clears number on text that is not a number, so
    // "--port abc" and "--port 70000" both end with exit 2.
    options.port = parser.isSet("port") ? parser.value("port").toInt(&number) : 443;
    if (!number || options.port < 0 || options.port > 65535) {
        usage("--port takes a number from 0 (any free port) to 65535");
        return 2;
    }
    if (parser.isSet("throttle")) {
        options.throttle = parser.value("throttle").toULongLong(&number);
        if (!number) {
            usage("--throttle takes a number of bytes per second");
            return 2;
        }
    }
    if (parser.isSet("cert")) {
        // The key path comes before the certificate path in this TestLeaf, and the third field is
        // left empty.
        options.leaf = launcher::test::TestLeaf{
            parser.value("key").toStdString(), parser.value("cert").toStdString(), {}};
    }
    // An unset --record gives an empty string.
    options.record = parser.value("record").toStdString();
    options.logRequests = !parser.isSet("quiet");

    // The stop signals are taken by sigwait below; every thread of the
    // service starts with them blocked.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked here, before the service exists, so every thread it starts inherits the mask and a
    // stop signal stays pending for sigwait below instead of ending the process before the service
    // is destroyed.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::unique_ptr<GameService> service;
    try {
        // Any exception from start-up, here or in the steps below, is caught and gives exit 1.
        service = std::make_unique<GameService>(std::move(options));
        if (parser.isSet("ca-out")) {
            // overwrite_existing lets a rerun replace the CA file of an earlier run.
            fs::copy_file(service->caPath(), parser.value("ca-out").toStdString(),
                          fs::copy_options::overwrite_existing);
        }
        launcher::logLine(describe(*service));
        // The ready file is written last, after the service is listening and the summary is
        // logged, so a script waiting for it can read the real port, which matters with --port 0.
        if (parser.isSet("ready-file"))
            writeWhole(parser.value("ready-file").toStdString(),
                       std::to_string(service->port()) + "\n");
    } catch (const std::exception& error) {
        launcher::logErrorLine(std::string("velmora-gameservice: ") + error.what());
        return 1;
    }

    int received = 0;
    // Blocks until one of the two signals arrives; received holds its number.
    sigwait(&stop, &received);
    launcher::logLine(":GameService: Stopping (signal " + std::to_string(received) + ")");
    // The service is shut down here, after the stop line is logged and before main returns.
    service.reset();
    return 0;
}
