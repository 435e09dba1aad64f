/*
 * Runs the launcher through the test network runner and watches it. The constructor builds the
 * environment from the display's, then starts the runner with its own arguments, "--" and the
 * copied program. The destructor stops the runner with TERM and uses KILL only when that does not
 * end it. The free helpers build the runner's service arguments, read the service's request
 * record, grab a window through an outside program and count the colours in a sample of the
 * picture.
 */
#include "tests/entry/NamespacedLauncher.h"

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

namespace launcher::test {

NamespacedLauncher::NamespacedLauncher(const LauncherInstall& launcher, const XvfbDisplay& display,
                                       const QStringList& runnerArguments,
                                       const QStringList& environment) {
    QProcessEnvironment env = display.environment();
    // The launcher runs as root in the namespace (a user namespace maps the
    // caller to root), where the web engine's sandbox cannot start.
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Each entry is NAME=VALUE, split at the first '='. Coming after the sandbox variable, an
    // entry of the same name replaces it, as a later entry replaces an earlier one.
    for (const QString& variable : environment)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(QString::fromStdString(launcher.work().string()));
    // Merged, so output() reads one stream holding both the runner's and the launcher's messages.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Everything after "--" is the command the runner starts; everything before it is the runner's
    // own options.
    m_process.start(TEST_NETWORK_RUNNER,
                    runnerArguments + QStringList{
                                          "--",
                                          QString::fromStdString(launcher.program().string()),
                                      });
    // The result is not checked: a runner that never started is left not running, and the
    // destructor then returns at once.
    m_process.waitForStarted(10'000);
}

NamespacedLauncher::~NamespacedLauncher() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The runner ends the launcher and the service on TERM; killed, it would
    // leave them running.
    m_process.terminate();
    // The runner has up to sixty seconds to end the launcher and the service; only then is it
    // killed, with a shorter wait for it to be reaped.
    if (!m_process.waitForFinished(60'000)) {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }
}

int NamespacedLauncher::waitForExit() {
    // A timeout and an abnormal end both give -1. A normal exit code is never -1, so the caller
    // can tell the two apart.
    if (!m_process.waitForFinished(30'000) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

std::string NamespacedLauncher::status() {
    // A zero wait lets QProcess notice an end that no event loop reported.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(0))
        return "the launcher's runner still runs\n";
    if (m_process.exitStatus() != QProcess::NormalExit)
        return "the launcher's runner was killed\n";
    return "the launcher's runner ended with exit code " + std::to_string(m_process.exitCode()) +
           "\n";
}

std::string NamespacedLauncher::output() {
    // readAll drains what QProcess has buffered, so each call appends the new text to m_output and
    // returns all of it.
    m_output += m_process.readAll().toStdString();
    return m_output;
}

QStringList serviceArguments(const LauncherInstall& launcher, const std::string& content,
                             const std::filesystem::path& state) {
    return {"--service",
            GAME_SERVICE,
            "--content",
            QString::fromStdString(content),
            "--state",
            QString::fromStdString(state.string()),
            "--test-environment",
            QString::fromStdString(launcher.install().string())};
}

std::vector<std::pair<std::string, std::string>> requestsTo(const std::filesystem::path& state,
                                                            const std::string& host) {
    std::vector<std::pair<std::string, std::string>> found;
    // Whole lines only: the service may be writing the next one.
    std::string record = readFile(state / "requests.jsonl");
    // With no newline at all, npos + 1 wraps to 0 and the whole text is erased. Otherwise only the
    // part after the last newline, a line still being written, is cut.
    record.erase(record.find_last_of('\n') + 1);
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        // Each line is one JSON object; parse throws on a line that is not one.
        const auto request = nlohmann::json::parse(line);
        if (request.at("host") == host)
            found.emplace_back(request.at("path"), request.at("note"));
    }
    return found;
}

QImage grab(const XvfbDisplay& display, const std::string& window,
            const std::filesystem::path& file) {
    QProcess grabber;
    grabber.setProcessEnvironment(display.environment());
    grabber.start(GRAB_WINDOW,
                  {QString::fromStdString(window), QString::fromStdString(file.string())});
    // The exit status is not checked; loading a file that was not written gives a null image.
    grabber.waitForFinished(30'000);
    return QImage(QString::fromStdString(file.string()));
}

std::size_t sampledColours(const QImage& picture) {
    // The set keeps each pixel value once, so its size is the number of distinct colours sampled;
    // an empty image gives 0.
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            colours.insert(picture.pixel(x, y));
    return colours.size();
}

}  // namespace launcher::test
