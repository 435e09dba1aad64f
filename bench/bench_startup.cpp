// Cold start of the real launcher to its canvas's first visible paint on an
// Xvfb display, beside a bare Qt Widgets program that shows one 1001 x 670
// picture, measured in the same run: from starting the process to the line
// each prints after its first paint. The launcher is the benchmark's build
// of it (bench/PaintMark_bench.cpp); the delivered one prints no such line.
// Target: the launcher's median at most 1.5 s; the exit status is 1 when it
// is missed.
//
// It runs itself in a private network namespace (scripts/in-test-network.sh),
// so that the launcher's first patch run, which starts with the window,
// stays on this machine.
//   ninja -C build bench_startup && build/bench/bench_startup [--rounds N]
//                                                             [--launcher PATH]
// --launcher measures another build's MORVALauncher-bench (an earlier
// commit's, say) instead of this build's.

#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using launcher::test::TempDir;
using launcher::test::XvfbDisplay;

namespace {

constexpr const char* INSIDE = "--in-test-network";
constexpr const char* MARK = ":bench: first paint";
constexpr double TARGET_MS = 1500;

// Milliseconds from starting `program` to its first-paint line; nothing when
// it does not come within 30 s.
std::optional<double> timeToFirstPaint(const XvfbDisplay& display, const QString& program,
                                       const QStringList& arguments, const TempDir& home) {
    QProcessEnvironment environment = display.environment();
    environment.insert("HOME", QString::fromStdString(home.str()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    // The web engine's sandbox refuses to run as root.
    if (::geteuid() == 0)
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(home.str()));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());

    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    std::optional<double> elapsed;
    QByteArray output;
    while (!elapsed && clock.elapsed() < 30'000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
        if (output.contains(MARK))
            elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    process.kill();
    process.waitForFinished(10'000);
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int runInsideTheNetwork(int argc, char** argv) {
    std::vector<char*> arguments{const_cast<char*>(TEST_NETWORK_RUNNER), const_cast<char*>("--"),
                                 argv[0], const_cast<char*>(INSIDE)};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(TEST_NETWORK_RUNNER, arguments.data());
    std::perror("cannot run " TEST_NETWORK_RUNNER);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], INSIDE) != 0)
        return runInsideTheNetwork(argc, argv);
    int rounds = 7;
    const char* measured = BENCH_LAUNCHER;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--launcher") == 0)
            measured = argv[i + 1];
    }
    QCoreApplication application(argc, argv);
    const XvfbDisplay display(1280, 800);

    // The launcher works in a folder of its own: its data folder is the
    // folder of its program.
    const TempDir install;
    const fs::path launcher = install / "MORVALauncher";
    std::error_code copyError;
    fs::copy_file(measured, launcher, copyError);
    if (copyError) {
        std::fprintf(stderr, "cannot copy %s: %s\n", measured, copyError.message().c_str());
        return 2;
    }
    std::printf("launcher: %s\n", measured);

    std::vector<double> launcherTimes;
    std::vector<double> bareTimes;
    for (int round = 0; round < rounds; ++round) {
        const TempDir launcherHome;
        const TempDir bareHome;
        const auto launcherTime =
            timeToFirstPaint(display, QString::fromStdString(launcher.string()), {}, launcherHome);
        const auto bareTime =
            timeToFirstPaint(display, BARE_PICTURE_PROGRAM, {BARE_PICTURE_FILE}, bareHome);
        if (!launcherTime || !bareTime) {
            std::fprintf(stderr, "round %d: no first paint from the %s\n", round + 1,
                         launcherTime ? "bare program" : "launcher");
            return 2;
        }
        launcherTimes.push_back(*launcherTime);
        bareTimes.push_back(*bareTime);
        std::printf("round %d: launcher %.0f ms, bare picture %.0f ms\n", round + 1, *launcherTime,
                    *bareTime);
    }

    const double launcherMedian = median(launcherTimes);
    const double bareMedian = median(bareTimes);
    std::printf("\nstart to first visible paint, median of %d (target: launcher at most %.0f ms)\n",
                rounds, TARGET_MS);
    std::printf("  launcher       %7.0f ms\n", launcherMedian);
    std::printf("  bare picture   %7.0f ms\n", bareMedian);
    std::printf("  ratio          %7.2fx\n", launcherMedian / bareMedian);
    const bool met = launcherMedian <= TARGET_MS;
    std::printf("%s\n", met ? "target met" : "TARGET MISSED");
    return met ? 0 : 1;
}
