// Constructing the launcher core: the steps before the application object,
// the log lines, the fonts, and the unlock provider of each system.
#include "launcher/app/LauncherCore.h"
#include "launcher/app/SoftwareRendering.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/SettingsHome.h"
#include "tests/support/TempDir.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using launcher::CoreOptions;
using launcher::LauncherCore;
using launcher::Platform;
using launcher::test::LogRecorder;
using launcher::test::ScopedEnv;
using launcher::test::SettingsHome;
using launcher::test::TempDir;

namespace {

// The settings of every test go to a folder of its own. The resource tree
// is registered, as the entry routine does before it builds the core.
struct CoreTest : ::testing::Test {
    CoreTest() { launcher::registerResources(); }

    // The home folder is declared before config, so it exists when config is built from it, since
    // members start in the order they are declared.
    TempDir home;
    SettingsHome config{home / "config"};
    // Each ScopedEnv here clears its rendering variable for the test, so any value seen later was
    // set by the core itself.
    ScopedEnv gpu{launcher::GPU_ENV, nullptr};
    ScopedEnv backend{launcher::QUICK_BACKEND_ENV, nullptr};
    ScopedEnv flags{launcher::CHROMIUM_FLAGS_ENV, nullptr};
};

// Keeps each line with what held when it was written: whether the
// application object existed and the value of QT_QUICK_BACKEND.
class StepRecorder final : public launcher::OutputStream {
public:
    // One finished output line, with the state captured at the moment its newline arrived.
    struct Line {
        std::string text;
        bool applicationExisted;
        std::string quickBackend;
    };

    // The recorder takes both standard streams, and the destructor hands them back so later writes
    // never reach a destroyed recorder.
    StepRecorder() { launcher::setStandardStreams(this, this); }
    ~StepRecorder() override { launcher::setStandardStreams(nullptr, nullptr); }

    // Splits text on newlines and buffers what follows the last one, so write("ab\ncd") records
    // "ab" and keeps "cd" until a later newline. Text never followed by a newline is not recorded.
    // The backend variable is read once per call, so lines completed in the same call share that
    // value.
    void write(std::string_view text) override {
        const char* backend = std::getenv(launcher::QUICK_BACKEND_ENV);
        for (char c : text) {
            if (c != '\n') {
                m_partial += c;
                continue;
            }
            lines.push_back(
                {m_partial, QCoreApplication::instance() != nullptr, backend ? backend : ""});
            m_partial.clear();
        }
    }
    // Nothing to flush, because a line is recorded as soon as its newline arrives.
    void flush() override {}

    std::vector<Line> lines;

private:
    std::string m_partial;
};

// Copies the current globals and replaces only the test environment and the login address. The CA
// bundle path is folder/ca.pem and the update key is 64 'a' characters, each present only when its
// flag is set.
launcher::Globals withTestEnvironment(const TempDir& folder, bool caBundle, bool updateKey) {
    launcher::Globals values = launcher::globals();
    values.TEST_ENVIRONMENT = launcher::TestEnvironment(
        "qa.velmora.test",
        caBundle ? std::optional<std::string>(folder.str() + "/ca.pem") : std::nullopt,
        updateKey ? std::optional<std::string>(std::string(64, 'a')) : std::nullopt, folder.str());
    values.URL_LOGIN = "https://api.qa.velmora.test/login/";
    return values;
}

}  // namespace

TEST_F(CoreTest, StepsBeforeTheApplicationObjectComeFirst) {
    // The globals are set and the recorder is created before the core, so the core reads these
    // values and its first line is captured.
    launcher::setGlobalsForTesting(withTestEnvironment(home, true, false));
    StepRecorder recorder;
    CoreOptions options;
    options.platform = Platform::Windows;
    LauncherCore core(options);

    // Guards the indexing of the first two lines below.
    ASSERT_GE(recorder.lines.size(), 2u);
    EXPECT_EQ(recorder.lines[0].text, ":LauncherCore: Initializing...");
    EXPECT_FALSE(recorder.lines[0].applicationExisted);
    EXPECT_EQ(recorder.lines[1].text,
              ":LauncherCore: TEST ENVIRONMENT qa.velmora.test (test-environment.json): servers "
              "https://api.qa.velmora.test/login/, download.qa.velmora.test; CA bundle yes; "
              "extra update key no");
    // The banner comes after the rendering variables and before the base.
    EXPECT_FALSE(recorder.lines[1].applicationExisted);
    // A software backend already set when the banner was written, with no application object yet,
    // places the rendering step between the two.
    EXPECT_EQ(recorder.lines[1].quickBackend, "software");
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    // The base got the program name alone.
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"MORVALauncher"});
    // In a test environment the saved logins use the test service.
    EXPECT_EQ(core.savedLogins().service(), "Velmora (TEST qa.velmora.test)");
    // In a test environment the saved logins are not in legacy form.
    EXPECT_FALSE(core.savedLogins().legacy());
}

// Checks the banner for all four combinations of CA bundle and update key: only the ending
// changes.
TEST(TestEnvironmentBanner, SaysWhatTheEnvironmentHas) {
    struct Case {
        bool ca;
        bool key;
        const char* ending;
    };
    for (const Case& c : {Case{false, false, "; CA bundle no; extra update key no"},
                          Case{true, false, "; CA bundle yes; extra update key no"},
                          Case{false, true, "; CA bundle no; extra update key yes"},
                          Case{true, true, "; CA bundle yes; extra update key yes"}}) {
        const launcher::TestEnvironment environment(
            "a.test", c.ca ? std::optional<std::string>("ca.pem") : std::nullopt,
            c.key ? std::optional<std::string>(std::string(64, 'b')) : std::nullopt);
        EXPECT_EQ(launcher::testEnvironmentBanner(environment, "https://api.a.test/login/",
                                                  "download.a.test"),
                  std::string(":LauncherCore: TEST ENVIRONMENT a.test (test-environment.json): "
                              "servers https://api.a.test/login/, download.a.test") +
                      c.ending);
    }
}

TEST_F(CoreTest, WithoutATestEnvironmentNoBannerAndTheLiveStore) {
    launcher::Globals values = launcher::globals();
    // With the test environment reset, the core should fall back to the live store and print no
    // banner.
    values.TEST_ENVIRONMENT.reset();
    launcher::setGlobalsForTesting(values);
    LogRecorder log;
    LauncherCore core;

    EXPECT_EQ(log.lines().front(), ":LauncherCore: Initializing...");
    EXPECT_TRUE(log.linesStartingWith(":LauncherCore: TEST").empty());
    EXPECT_TRUE(log.linesStartingWith(":LauncherCore: Could not load").empty());
    EXPECT_EQ(core.savedLogins().service(), "Velmora");
    EXPECT_TRUE(core.savedLogins().legacy());
    // The settings file comes from the home folder that SettingsHome set up, not the user's real
    // one.
    EXPECT_TRUE(core.settings().fileName().startsWith(QString::fromStdString(home.str())));
    // Off Windows the rendering variables are never touched.
    EXPECT_EQ(std::getenv(launcher::QUICK_BACKEND_ENV), nullptr);
    EXPECT_EQ(std::getenv(launcher::CHROMIUM_FLAGS_ENV), nullptr);
    // The shut-down work runs whenever the event loop ends.
    EXPECT_TRUE(QObject::disconnect(&core, &QCoreApplication::aboutToQuit, &core,
                                    &LauncherCore::handleAboutToQuit));
}

// Of the four files, the missing one and the wav file fail. Each failure is logged once, in list
// order, and loading continues.
TEST_F(CoreTest, AFontThatDoesNotRegisterCostsOneLineAndTheStartGoesOn) {
    LogRecorder log;
    CoreOptions options;
    options.fontFiles = {"assets/CaslonAntique.ttf", "assets/Missing.ttf",
                         "assets/CaslonAntique-Bold.ttf", "assets/click.wav"};
    LauncherCore core(options);

    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Could not load"),
              (std::vector<std::string>{":LauncherCore: Could not load assets/Missing.ttf",
                                        ":LauncherCore: Could not load assets/click.wav"}));
    // The family from the good files is still registered despite the failures.
    EXPECT_TRUE(QFontDatabase::families().contains("Caslon Antique"));
}

namespace {

// One platform case. unlockName and biometric are expected even when there is no provider, and
// softwareDrawing says whether the core should force software rendering.
struct ProviderCase {
    Platform platform;
    const char* providerClass;  // nullptr: none
    const char* unlockName;
    bool biometric;
    bool softwareDrawing;
};

// Gives gtest a readable label for each case in failure messages.
void PrintTo(const ProviderCase& c, std::ostream* out) {
    *out << (c.providerClass ? c.providerClass : "no provider");
}

class UnlockProviderTable : public CoreTest, public ::testing::WithParamInterface<ProviderCase> {};

}  // namespace

TEST_P(UnlockProviderTable, EachSystemGetsItsProvider) {
    const ProviderCase& c = GetParam();
    CoreOptions options;
    options.platform = c.platform;
    LauncherCore core(options);

    // The provider's dynamic class name is compared as a string, so the check holds without
    // including the provider's header.
    if (c.providerClass) {
        ASSERT_NE(core.touchID(), nullptr);
        EXPECT_STREQ(core.touchID()->metaObject()->className(), c.providerClass);
        // Proves the provider's finished signal was connected to the core's result handler.
        EXPECT_TRUE(QObject::disconnect(core.touchID(), &launcher::UnlockProvider::finished, &core,
                                        &LauncherCore::handleTouchIDResult));
    } else {
        EXPECT_EQ(core.touchID(), nullptr);
    }
    EXPECT_EQ(core.unlockName(), c.unlockName);
    EXPECT_EQ(core.touchIDBiometric(), c.biometric);
    // A provider counts as usable until its check after the first paint.
    EXPECT_EQ(core.touchIDAvailable(), c.providerClass != nullptr);
    EXPECT_FALSE(core.touchIDChecked());
    // In the table only Windows forces software drawing, for both Qt Quick and the web engine's
    // GPU flags.
    if (c.softwareDrawing) {
        EXPECT_STREQ(std::getenv(launcher::QUICK_BACKEND_ENV), "software");
        EXPECT_STREQ(std::getenv(launcher::CHROMIUM_FLAGS_ENV),
                     "--disable-gpu --disable-gpu-compositing");
    } else {
        EXPECT_EQ(std::getenv(launcher::QUICK_BACKEND_ENV), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Systems, UnlockProviderTable,
    ::testing::Values(ProviderCase{Platform::Windows, "launcher::WindowsHello", "Windows Hello",
                                   false, true},
                      ProviderCase{Platform::Mac, "launcher::TouchID", "Touch ID", true, false},
                      ProviderCase{Platform::Linux, nullptr, "Touch ID", false, false}),
    [](const auto& info) {
        // The case names come from the platform, giving the Windows, Mac and Linux instances.
        switch (info.param.platform) {
            case Platform::Windows:
                return "Windows";
            case Platform::Mac:
                return "Mac";
            case Platform::Linux:
                return "Linux";
        }
        // Reached only for a value outside the three listed, so every path returns a name.
        return "Unknown";
    });
