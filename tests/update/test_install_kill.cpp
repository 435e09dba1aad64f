// The installing process killed (SIGKILL) at every named point of installs
// with a healthy new launcher, on both platforms' logic: once any installer
// or tool child has ended, the folder holds a complete old or new launcher
// that starts, and the next install succeeds. The kill points and what each
// left are printed.
#include "launcher/platform/Spawn.h"
#include "launcher/update/LauncherUpdater.h"
#include "tests/support/QtWait.h"
#include "tests/update/InstallFixtures.h"
#include "tests/update/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <thread>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// What one run of install_child printed and how it ended.
struct ChildRun {
    std::vector<std::string> points;
    std::string killedAt;
    std::string result;
    int exitCode = 0;
};

struct Target {
    std::string kind;
    fs::path installer;
    std::string platform;
    fs::path program;
    fs::path macData;
    fs::path tempDir;
    fs::path tools;
};

// The FIFO where the installer, the tools and the new launcher of a run in
// install_child wait until the install has looked at them twice, or until
// the test lets them go once install_child has ended. Held open here, so that
// opening it never waits and a line waits for the program that reads it.
class Gate {
public:
    explicit Gate(const TempDir& dir) : m_path(dir / "gate") {
        if (::mkfifo(m_path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + m_path.string() + " failed");
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            throw std::runtime_error("cannot open " + m_path.string());
    }
    ~Gate() { ::close(m_fd); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    std::string variable() const {
        return std::string(test::GATE_VARIABLE) + "=" + m_path.string();
    }
    // The program waiting there, if any, goes on.
    void letThrough() const { EXPECT_EQ(::write(m_fd, "\n", 1), 1); }

private:
    fs::path m_path;
    int m_fd = -1;
};

ChildRun runChild(const TempDir& dir, const Target& target, const std::string& killAt,
                  const Gate& gate) {
    const fs::path output = dir / "child.out";
    platform::SpawnOptions options;
    options.standardOutput = platform::SpawnOptions::Stream::file(output.string());
    options.environment = platform::currentEnvironment();
    options.environment->push_back(gate.variable());
    const auto code = platform::runProcess(
        {INSTALL_CHILD, test::processLockFile().parent_path().string(), killAt, target.kind,
         target.installer.string(), target.platform, target.program.string(),
         target.macData.string(), target.tempDir.string(), target.tools.string(),
         test::sha256Hex(test::readFile(target.installer))},
        options);
    ChildRun run;
    run.exitCode = code ? code.value() : 1000;
    for (const auto& line : test::readLines(output)) {
        if (line.starts_with("point "))
            run.points.push_back(line.substr(6));
        else if (line.starts_with("killed "))
            run.killedAt = line.substr(7);
        else if (line.starts_with("result "))
            run.result = line.substr(7);
    }
    return run;
}

// Every point where the install moves on to something else, and the second
// of each run of repeated points (a step still running, a health pass), as
// "<name>#<n>": the n-th time the install passes that point.
std::vector<std::string> killPoints(const std::vector<std::string>& points) {
    std::vector<std::string> chosen;
    std::map<std::string, int> times;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int time = ++times[points[i]];
        const bool first = i == 0 || points[i] != points[i - 1];
        const bool second =
            i >= 1 && points[i] == points[i - 1] && (i < 2 || points[i - 2] != points[i]);
        if (first || second)
            chosen.push_back(points[i] + "#" + std::to_string(time));
    }
    return chosen;
}

// Waits until the last process that a killed install left has ended: the
// installer, the tools and the launchers go on by themselves. As orphans
// they come to this process (a subreaper), also one caught between its
// fork and its exec, which shows no command line to look for.
bool waitForOrphans() {
    const auto deadline = std::chrono::steady_clock::now() + test::FAULT_BOUND;
    for (;;) {
        const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
        if (ended < 0 && errno == ECHILD)
            return true;
        if (ended > 0)
            continue;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// The program starts: a health check with a nonce writes its record.
void expectStarts(const fs::path& program, const fs::path& dataDir, const std::string& version) {
    platform::SpawnOptions options;
    options.environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "MORVA_LAUNCHER_HEALTH_NONCE=check"};
    const auto code = platform::runProcess({program.string(), "--health-check"}, options);
    ASSERT_TRUE(code);
    EXPECT_EQ(code.value(), 0);
    EXPECT_EQ(test::readFile(dataDir / updater::HEALTH_FILE), test::healthJson(version, "check"));
}

// One platform's install, as the kill test needs it: made anew for every
// kill. Its installer and tools take as long as the gate holds them.
class Case {
public:
    virtual ~Case() = default;
    virtual const TempDir& dir() const = 0;
    virtual Target target() const = 0;
    // Whether the place holds the complete new launcher (true), the
    // complete old one (false), or neither.
    virtual std::optional<bool> holdsNew() const = 0;
    // The program that starts, and the data folder where it says so.
    virtual fs::path program() const = 0;
    virtual fs::path dataDir() const = 0;
    // The next install, in this process: nothing waits at a gate.
    virtual test::InstallRecord installAgain() = 0;
};

class WindowsCase final : public Case {
public:
    const TempDir& dir() const override { return m_setup.dir; }
    Target target() const override {
        return {"nsis", m_setup.installer, "win", m_setup.launcher, {}, m_setup.dir / "tmp", {}};
    }
    std::optional<bool> holdsNew() const override {
        const std::string bytes =
            fs::exists(m_setup.launcher) ? test::readFile(m_setup.launcher) : std::string();
        if (bytes == m_setup.newBytes || bytes == m_setup.oldBytes)
            return bytes == m_setup.newBytes;
        return std::nullopt;
    }
    fs::path program() const override { return m_setup.launcher; }
    fs::path dataDir() const override { return m_setup.installDir; }
    test::InstallRecord installAgain() override {
        return test::runInstall(m_setup.env, m_setup.installer, "nsis", true);
    }

private:
    test::WindowsSetup m_setup;
};

class MacCase final : public Case {
public:
    MacCase()
        : m_old(test::MacSetup::bundleText(m_setup.app)),
          m_new(test::MacSetup::bundleText(m_setup.image / "Velmora.app")) {}
    const TempDir& dir() const override { return m_setup.dir; }
    Target target() const override {
        return {"dmg",           m_setup.imageFile,    "mac", program(), m_setup.dataDir,
                m_setup.tempDir, m_setup.dir / "tools"};
    }
    std::optional<bool> holdsNew() const override {
        const std::string bundle =
            fs::exists(m_setup.app) ? test::MacSetup::bundleText(m_setup.app) : std::string();
        if (bundle == m_new || bundle == m_old)
            return bundle == m_new;
        return std::nullopt;
    }
    fs::path program() const override { return m_setup.app / "Contents" / "MacOS" / "Velmora"; }
    fs::path dataDir() const override { return m_setup.dataDir; }
    test::InstallRecord installAgain() override {
        return test::runInstall(m_setup.env, m_setup.imageFile, "dmg", true);
    }

private:
    test::MacSetup m_setup;
    std::string m_old;
    std::string m_new;
};

template <class C>
void killAtEveryPoint(const std::string& platform) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    std::vector<std::string> points;
    {
        const C dry;
        const Gate gate(dry.dir());
        const ChildRun run = runChild(dry.dir(), dry.target(), "none", gate);
        ASSERT_EQ(run.result, "healthy ");
        points = run.points;
    }
    const auto chosen = killPoints(points);
    EXPECT_GE(chosen.size(), 10u) << testing::PrintToString(points);
    for (const auto& point : chosen) {
        SCOPED_TRACE("killed after " + point);
        C killed;
        {
            const Gate gate(killed.dir());
            const ChildRun run = runChild(killed.dir(), killed.target(), point, gate);
            EXPECT_EQ(run.exitCode, -9);
            EXPECT_EQ(run.killedAt + "#", point.substr(0, point.find('#') + 1));
            gate.letThrough();
            ASSERT_TRUE(waitForOrphans());
        }

        const auto isNew = killed.holdsNew();
        ASSERT_TRUE(isNew.has_value()) << "neither the old nor the new launcher, complete";
        expectStarts(killed.program(), killed.dataDir(), *isNew ? "1.7.22" : "1.7.21");
        std::cout << "kill point " << platform << " after '" << point << "': the folder holds the "
                  << (*isNew ? "new" : "old") << " launcher\n";

        const auto next = killed.installAgain();
        EXPECT_EQ(next.result.outcome, "healthy") << next.result.message;
        EXPECT_EQ(killed.holdsNew(), true);
    }
}

TEST(InstallKill, WindowsAtEveryPoint) {
    killAtEveryPoint<WindowsCase>("Windows");
}

TEST(InstallKill, MacAtEveryPoint) {
    killAtEveryPoint<MacCase>("macOS");
}

}  // namespace
}  // namespace launcher
