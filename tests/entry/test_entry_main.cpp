// The entry routine's run in this process, each test in a process of its own
// (where the web engine has not started yet): the process environment it
// leaves once the launcher has threads, and what a health check leaves
// behind when main returns.
#include "MORVALauncher/EntryRoutine.h"
#include "launcher/app/LauncherCore.h"
#include "launcher/globals/Platform.h"
#include "launcher/globals/resources.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherButton.h"
#include "launcher/gui/web/CustomWebEnginePage.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/update/EarlyManifestFetch.h"
#include "tests/app/CoreAppFixture.h"
#include "tests/support/EachTestApart.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Main's early set-up runs while the process has one thread, and a test
// looks at it: an earlier test's threads would live on.
const launcher::test::EachTestApart eachTestApart(
    "main's early set-up runs while the process has one thread");

extern char** environ;

namespace {

using namespace std::chrono_literals;
using launcher::LauncherCore;
using launcher::test::waitUntil;

// The process environment as getenv reads it: the array itself, which an
// added name moves, and its entries.
struct ProcessEnvironment {
    static ProcessEnvironment now() {
        ProcessEnvironment taken{environ, {}};
        for (char** entry = environ; *entry; ++entry)
            taken.entries.emplace_back(*entry);
        return taken;
    }
    bool operator==(const ProcessEnvironment&) const = default;

    char** array;
    std::vector<std::string> entries;
};

void PrintTo(const ProcessEnvironment& environment, std::ostream* out) {
    *out << static_cast<const void*>(environment.array) << ", " << environment.entries.size()
         << " entries";
    for (const std::string& entry : environment.entries)
        *out << "\n  " << entry.substr(0, entry.find('='));
}

struct EntryEnvironment : ::testing::TestWithParam<bool>, launcher::test::CoreAppFixture {};

// Adding a name to the environment reallocates its array, and a thread
// inside getenv (curl's proxy variables, libdbus's bus address, the
// resolver's own) may be reading the old one: every name the run adds is in
// place when main's early set-up ends, while the process has one thread.
// Later changes (the web engine's, when the news page starts it) replace an
// entry.
TEST_P(EntryEnvironment, StaysAsMainsEarlySetUpLeftIt) {
    const bool updatingItself = GetParam();
    ASSERT_EQ(launcher::test::liveThreads(), 1)
        << "the test itself must start no thread before main's set-up";
    // This program's main preset the web engine's variable, as the launcher's
    // main does: without it, only prepareProcess() can put it in place.
    ::unsetenv(launcher::WEB_ENGINE_S3TC_ENV);
    ASSERT_EQ(std::getenv(launcher::WEB_ENGINE_S3TC_ENV), nullptr);
    launcher::entry::prepareProcess();
    const ProcessEnvironment afterSetUp = ProcessEnvironment::now();

    launcher::CoreOptions options = launcher::entry::coreOptions({"MORVALauncher"});
    if (updatingItself) {
        // What the entry routine gives a launcher that can update itself.
        options.startEarlyManifestFetch = [] {
            return std::make_shared<launcher::EarlyManifestFetch>("stable");
        };
    }
    LauncherCore core(options);
    launcher::gui::SubFrame* subframe = core.gui()->mainFrame()->subframe();
    QSignalSpy painted(subframe, &launcher::gui::SubFrame::firstPainted);
    core.initialize();
    // The first patch run has started, the first paint has given the news
    // page to the web engine, which has made its context by then.
    ASSERT_NE(core.patchThread(), nullptr);
    ASSERT_TRUE(launcher::test::waitForSignals(painted));
    ASSERT_TRUE(waitUntil([&] {
        const QWebEngineView* news = subframe->webView();
        return news && qobject_cast<launcher::gui::CustomWebEnginePage*>(news->page());
    }));
    EXPECT_GT(launcher::test::liveThreads(), 1);

    EXPECT_EQ(ProcessEnvironment::now(), afterSetUp);
    EXPECT_TRUE(waitUntil([&] { return !core.patchThread()->isRunning(); }));
    EXPECT_TRUE(
        waitUntil([] { return launcher::gui::clickSound()->status() != QSoundEffect::Loading; }));
}

INSTANTIATE_TEST_SUITE_P(Launchers, EntryEnvironment, ::testing::Bool(), [](const auto& info) {
    return info.param ? "UpdatingItself" : "WithoutSelfUpdate";
});

// The runtime may unload the entry module once main has returned: the
// resources it registered for the core are unregistered by then.
struct EntryMain : ::testing::Test, launcher::test::CoreAppFixture {
    launcher::test::ScopedWorkingDir work{home.path()};
};

TEST_F(EntryMain, AHealthCheckLeavesNoResourceRegistered) {
    // The fixture's own registration: main makes its own.
    ASSERT_TRUE(launcher::unregisterResources());
    const QString icon = launcher::get_path(QStringLiteral("assets/AppIcon.png"));
    ASSERT_FALSE(QFile::exists(icon));

    EXPECT_EQ(launcher::entry::main({(home / "MORVALauncher").string(), "--health-check"}), 0);

    EXPECT_TRUE(std::filesystem::exists(home / "launcher_health.json"));
    EXPECT_FALSE(QFile::exists(icon));
    // The core had them: it found the window's fonts there.
    const std::filesystem::directory_iterator logs(home / "logs/launcher");
    ASSERT_NE(logs, std::filesystem::directory_iterator());
    const std::string log = launcher::test::readFile(logs->path());
    EXPECT_NE(log.find(":launcher: Health check passed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not load"), std::string::npos) << log;
    // What a registration shows.
    ASSERT_TRUE(launcher::registerResources());
    EXPECT_TRUE(QFile::exists(icon));
}

}  // namespace
