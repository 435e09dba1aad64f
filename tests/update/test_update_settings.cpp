/*
 * Tests the update settings helpers: the install id, the list of skipped versions, the update
 * channel and the beta switch. Each of them reads or writes the "update" group of a real INI file
 * through QSettings. storeText writes the whole file as raw text, so a case can start from a
 * stored form the launcher itself would not write. open gives a new QSettings on that file, as a
 * later run would, and fileText shows the bytes once a store has been synced.
 */
#include "launcher/update/UpdateSettings.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <string>

using namespace launcher;
using launcher::test::LogRecorder;
using launcher::test::TempDir;

namespace {

// The launcher's settings in a real INI file, written as text where a test
// needs a stored form that the launcher itself would not write.
class UpdateSettingsTest : public ::testing::Test {
protected:
    // The store as a new run of the launcher opens it.
    std::unique_ptr<QSettings> open() {
        // A new QSettings on the same INI file each time, as a later run of the launcher would
        // open it.
        return std::make_unique<QSettings>(
            QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    }
    void storeText(const std::string& updateSection) {
        // Overwrites the whole file, so each case in a loop starts only from its own stored text.
        folder.write("settings.ini", "[update]\n" + updateSection + "\n");
    }
    std::string fileText() { return folder.read("settings.ini"); }

    TempDir folder;
};

// Exactly 32 lowercase hex digits, with no hyphens and no braces.
const QRegularExpression ID_FORM(QStringLiteral("^[0-9a-f]{32}$"));

TEST_F(UpdateSettingsTest, AFreshInstallMakesItsIdOnceAndKeepsIt) {
    const auto settings = open();
    // With nothing stored, the first read makes a new id and stores it.
    const QString id = installId(*settings);
    EXPECT_TRUE(ID_FORM.match(id).hasMatch()) << id.toStdString();
    // A random (version 4) UUID in its hyphen-free form.
    const QUuid uuid = QUuid::fromString(
        QStringLiteral("{%1-%2-%3-%4-%5}")
            .arg(id.mid(0, 8), id.mid(8, 4), id.mid(12, 4), id.mid(16, 4), id.mid(20)));
    EXPECT_EQ(uuid.version(), QUuid::Random);
    EXPECT_EQ(uuid.variant(), QUuid::DCE);
    EXPECT_EQ(installId(*settings), id);

    // Flushes to the file so the text check below can see the stored key.
    settings->sync();
    EXPECT_NE(fileText().find("installId=" + id.toStdString()), std::string::npos);
    EXPECT_EQ(installId(*open()), id) << "a later run keeps the id";

    TempDir otherInstall;
    QSettings other(QString::fromStdString((otherInstall / "settings.ini").string()),
                    QSettings::IniFormat);
    // A second install's file gets a different random id.
    EXPECT_NE(installId(other), id);
}

// Whatever non-empty form a stored id has, it is used as it is, and the
// store keeps it.
TEST_F(UpdateSettingsTest, AStoredIdOfAnyFormIsKept) {
    // Quotes are stripped when the INI value is read; the comma form still comes back as the
    // single text "one, two".
    const struct {
        const char* stored;
        const char* id;
    } cases[] = {
        {"installId=abc", "abc"},
        {"installId=0123ABCD-0000-4000-8000-00000000BEEF", "0123ABCD-0000-4000-8000-00000000BEEF"},
        {"installId=42", "42"},
        {"installId=\" spaced \"", " spaced "},
        {"installId=one, two", "one, two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        storeText(c.stored);
        const auto settings = open();
        EXPECT_EQ(installId(*settings), QString::fromLatin1(c.id));
        settings->sync();
        // Reading the id does not rewrite it: the stored line is still in the file after the sync.
        EXPECT_NE(fileText().find(c.stored), std::string::npos) << fileText();
    }
}

// An empty stored id counts as no id, so a new one is made and kept for later runs.
TEST_F(UpdateSettingsTest, AnEmptyStoredIdIsReplacedByANewOne) {
    storeText("installId=");
    const QString id = installId(*open());
    EXPECT_TRUE(ID_FORM.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(installId(*open()), id);
}

// How the skip list reads, from the forms that stores give back.
TEST_F(UpdateSettingsTest, TheSkipListReadsAsStoredWithoutEmptyEntries) {
    // "@Invalid()" is how QSettings writes an invalid value in INI form; it reads as an empty
    // list, just as no key does.
    const struct {
        const char* stored;
        QStringList versions;
    } cases[] = {
        {"", {}},
        {"skipVersions=@Invalid()", {}},
        {"skipVersions=", {}},
        {"skipVersions=1.7.21", {"1.7.21"}},
        {"skipVersions=1.9.0, 1.10.0", {"1.9.0", "1.10.0"}},  // stored order, not re-sorted
        {"skipVersions=1.7.21, , 1.8.0", {"1.7.21", "1.8.0"}},
        {"skipVersions=\"\", 2.0", {"2.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        storeText(c.stored);
        EXPECT_EQ(skippedVersions(*open()), c.versions);
    }
}

// skipVersion drops duplicates and empty entries and sorts by plain text comparison, letter case
// included: "10.0" lands between "1.0" and "2.0", and "B" before "a".
TEST_F(UpdateSettingsTest, SkippingKeepsOneSortedListOfPlainStrings) {
    const struct {
        const char* stored;
        QStringList added;
        QStringList versions;
    } cases[] = {
        {"", {"1.7.21"}, {"1.7.21"}},
        {"", {"1.7.21", "1.7.21"}, {"1.7.21"}},
        {"skipVersions=1.9.0", {"1.10.0"}, {"1.10.0", "1.9.0"}},
        {"skipVersions=1.7.21", {"1.7.21"}, {"1.7.21"}},  // one entry stored as a plain string
        {"skipVersions=2.0, , 1.0", {"10.0"}, {"1.0", "10.0", "2.0"}},
        {"skipVersions=b, a", {"B"}, {"B", "a", "b"}},
        {"", {"1.8.0", "1.7.21", "1.8.0", "1.7.3"}, {"1.7.21", "1.7.3", "1.8.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        storeText(c.stored);
        {
            const auto settings = open();
            for (const QString& version : c.added)
                skipVersion(*settings, version);
            EXPECT_EQ(skippedVersions(*settings), c.versions);
        }
        // A new QSettings reads the file, showing the stored list is exactly the cleaned and
        // sorted one.
        EXPECT_EQ(open()->value(QStringLiteral("update/skipVersions")).toStringList(), c.versions)
            << "as written to the file";
    }
}

// Only the exact text "beta" selects beta; other letter case, padding, lists or any other value
// all read as "stable".
TEST_F(UpdateSettingsTest, TheChannelReadsStableUnlessBetaIsStored) {
    const struct {
        const char* stored;
        const char* channel;
    } cases[] = {
        {"", "stable"},
        {"channel=beta", "beta"},
        {"channel=stable", "stable"},
        {"channel=Beta", "stable"},
        {"channel=nightly", "stable"},
        {"channel=1", "stable"},
        {"channel=beta, stable", "stable"},
        {"channel=\"beta \"", "stable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        storeText(c.stored);
        EXPECT_EQ(updateChannel(*open()), QString::fromLatin1(c.channel));
    }
}

// Each call replaces the stored channel, overwriting "nightly" here, and logs one line saying the
// change takes effect from the next start.
TEST_F(UpdateSettingsTest, SettingBetaUpdatesStoresTheChannelAndLogsIt) {
    storeText("channel=nightly");
    const auto settings = open();
    LogRecorder log;
    setBetaUpdates(*settings, true);
    EXPECT_EQ(updateChannel(*settings), "beta");
    setBetaUpdates(*settings, false);
    EXPECT_EQ(updateChannel(*settings), "stable");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               ":LauncherCore: Launcher update channel: beta (from next start)",
                               ":LauncherCore: Launcher update channel: stable (from next start)",
                           }));
    settings->sync();
    EXPECT_NE(fileText().find("channel=stable"), std::string::npos);
}

}  // namespace
