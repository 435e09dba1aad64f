#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace launcher;
using launcher::test::qpath;
using launcher::test::ScopedEnv;
using launcher::test::TempDir;

namespace {

namespace fs = std::filesystem;

const QString CHANNEL_KEY = QString::fromLatin1(settings_keys::UPDATE_CHANNEL);

// Points Qt's user-scope stores into a temporary folder, so that no test
// reads or writes the real user's settings.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() : m_xdg("XDG_CONFIG_HOME", home.str().c_str()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qpath(home.path()));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qpath(home.path()));
    }

    TempDir home;
    fs::path livePath = home / "Velmora/Launcher.conf";

private:
    ScopedEnv m_xdg;
};

void useTestEnvironmentIn(const TempDir& folder) {
    Globals values;
    values.TEST_ENVIRONMENT = TestEnvironment("example.test", {}, {}, folder.str());
    setGlobalsForTesting(std::move(values));
}

}  // namespace

TEST_F(SettingsTest, WithoutATestEnvironmentBothFactoriesReachTheLiveStore) {
    setGlobalsForTesting(Globals{});
    const auto store = launcherSettings();
    const auto live = launcherSettings(true);
    EXPECT_EQ(store->fileName(), qpath(livePath));
    EXPECT_EQ(live->fileName(), qpath(livePath));

    store->setValue(CHANNEL_KEY, QStringLiteral("beta"));
    EXPECT_EQ(live->value(CHANNEL_KEY), QVariant(QStringLiteral("beta")));
    store->sync();
    EXPECT_NE(launcher::test::readFile(livePath).find("channel=beta"), std::string::npos);
    EXPECT_EQ(launcherUpdateChannel(), QStringLiteral("beta"));
}

TEST_F(SettingsTest, ATestEnvironmentKeepsItsSettingsApartFromTheLiveStore) {
    TempDir envFolder;
    useTestEnvironmentIn(envFolder);
    const fs::path iniPath = envFolder / "test-environment-settings.ini";

    const auto store = launcherSettings();
    const auto live = launcherSettings(true);
    EXPECT_EQ(store->fileName(), qpath(iniPath));
    EXPECT_EQ(store->format(), QSettings::IniFormat);
    EXPECT_EQ(live->fileName(), qpath(livePath));

    store->setValue(CHANNEL_KEY, QStringLiteral("beta"));
    store->sync();
    EXPECT_NE(launcher::test::readFile(iniPath).find("channel=beta"), std::string::npos);
    EXPECT_FALSE(live->contains(CHANNEL_KEY));
    EXPECT_FALSE(launcherSettings(true)->contains(CHANNEL_KEY));
    EXPECT_FALSE(fs::exists(livePath));

    EXPECT_EQ(launcherUpdateChannel(), QStringLiteral("beta"));
    EXPECT_EQ(launcherUpdateChannel(live.get()), QStringLiteral("stable"));
}

TEST_F(SettingsTest, OnlyAKnownChannelTextIsReadAndNothingIsCorrected) {
    struct Case {
        const char* label;
        std::optional<QVariant> stored;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, "stable"},
        {"stable", QStringLiteral("stable"), "stable"},
        {"beta", QStringLiteral("beta"), "beta"},
        {"Beta", QStringLiteral("Beta"), "stable"},
        {"BETA", QStringLiteral("BETA"), "stable"},
        {"nightly", QStringLiteral("nightly"), "stable"},
        {"empty", QString(), "stable"},
        {"padded", QStringLiteral(" beta"), "stable"},
        {"integer", QVariant(1), "stable"},
        {"list", QStringList{QStringLiteral("beta"), QStringLiteral("stable")}, "stable"},
        {"bytes", QByteArray("beta"), "stable"},
    };
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = qpath(folder / (std::string(c.label) + ".ini"));
        {
            QSettings store(file, QSettings::IniFormat);
            if (c.stored)
                store.setValue(CHANNEL_KEY, *c.stored);
            // The value as written, before any round trip through the file.
            EXPECT_EQ(launcherUpdateChannel(&store), QString::fromLatin1(c.expected));
        }
        const std::string before = c.stored ? launcher::test::readFile(file.toStdString()) : "";
        {
            QSettings reopened(file, QSettings::IniFormat);
            EXPECT_EQ(launcherUpdateChannel(&reopened), QString::fromLatin1(c.expected));
            EXPECT_EQ(reopened.contains(CHANNEL_KEY), c.stored.has_value());
        }
        if (c.stored)
            EXPECT_EQ(launcher::test::readFile(file.toStdString()), before);
        else
            EXPECT_FALSE(fs::exists(file.toStdString()));
    }
}
