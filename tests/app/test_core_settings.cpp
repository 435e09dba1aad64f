// The launcher core's settings: the actions that initialize builds for each
// system, the macOS menu bar, the update settings on the core's own store,
// and the real window's gear opening the panel with the core's actions.
#include "launcher/app/LauncherCore.h"
#include "launcher/globals/Settings.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/TextButton.h"
#include "launcher/gui/dialogs/SettingsDialog.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "tests/app/CoreAppFixture.h"
#include "tests/support/EachTestApart.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/StandInOpener.h"

#include <QAction>
#include <QCheckBox>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

// Each test makes a launcher core, whose window starts the web engine: it
// starts once per process.
const launcher::test::EachTestApart eachTestApart(
    "each makes a launcher core, whose web engine starts once per process");

using namespace std::chrono_literals;
using launcher::CoreOptions;
using launcher::LauncherCore;
using launcher::Platform;
using launcher::gui::SettingsDialog;
using launcher::test::LogRecorder;
using launcher::test::StandInOpener;
using launcher::test::waitUntil;

namespace {

// Combines gtest's Test with CoreAppFixture, whose home directory holds the INI file that both the
// core and the helpers below read and write.
struct CoreSettingsTest : ::testing::Test, launcher::test::CoreAppFixture {
    // The store as a later start opens it.
    std::unique_ptr<QSettings> storedSettings() const {
        // Each call opens a new QSettings on the same INI file, so it only sees what the core has
        // flushed; tests call core.settings().sync() first. A setValue on the returned temporary
        // is written out when the unique_ptr destroys it at the end of that statement, before any
        // core is built.
        return std::make_unique<QSettings>(
            QString::fromStdString((home / "test-environment-settings.ini").string()),
            QSettings::IniFormat);
    }

    // Lets the first patch run end before the core goes, so that the test
    // leaves no refused run behind.
    static void settle(LauncherCore& core) {
        // A null patch thread means there is nothing to wait for; if waitUntil gives up, the
        // EXPECT fails but the test still goes on.
        if (core.patchThread()) {
            EXPECT_TRUE(waitUntil([&] { return !core.patchThread()->isRunning(); }));
        }
    }
};

// Keeps the actions' order, so a whole list can be checked with one EXPECT_EQ against a
// QStringList.
QStringList textsOf(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions)
        texts.append(action->text());
    return texts;
}

// The rows of a panel, top to bottom.
std::vector<QWidget*> rowsOf(SettingsDialog* panel) {
    std::vector<QWidget*> rows;
    // Relies on the first QScrollArea found having an inner widget with a layout; a layout item
    // that holds no widget, such as a spacer, adds a nullptr row.
    QLayout* layout = panel->findChild<QScrollArea*>()->widget()->layout();
    for (int i = 0; i < layout->count(); ++i)
        rows.push_back(layout->itemAt(i)->widget());
    return rows;
}

// One row of the per-system table; texts and states match settingsActions index by index.
struct PlatformCase {
    const char* name;
    Platform platform;
    // Stored before the start; empty: nothing stored.
    QString storedUnlock;
    QStringList texts;
    // Per action: checkable, checked, enabled.
    std::vector<std::array<bool, 3>> states;
};

// Lets gtest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const PlatformCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsByPlatform : public CoreSettingsTest,
                           public ::testing::WithParamInterface<PlatformCase> {};

}  // namespace

TEST_P(SettingsByPlatform, InitializeBuildsTheListAndOnMacOSTheMenuBar) {
    const PlatformCase& c = GetParam();
    // Written before the core exists, so the core finds the value when it starts.
    if (!c.storedUnlock.isEmpty())
        storedSettings()->setValue(launcher::settings_keys::TOUCH_ID_ENABLED, c.storedUnlock);
    CoreOptions options;
    options.platform = c.platform;
    LauncherCore core(options);
    // Before initialize the core has built neither the action list nor the menu bar.
    EXPECT_TRUE(core.settingsActions().isEmpty());
    EXPECT_EQ(core.macMenuBar(), nullptr);
    core.initialize();

    const QList<QAction*> actions = core.settingsActions();
    EXPECT_EQ(textsOf(actions), c.texts);
    // ASSERT rather than EXPECT, so the loop below never reads past the end of states.
    ASSERT_EQ(actions.size(), qsizetype(c.states.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(actions[i]->text().toStdString());
        // Every settings action is owned by the main frame.
        EXPECT_EQ(actions[i]->parent(), core.gui()->mainFrame());
        EXPECT_EQ(actions[i]->isCheckable(), c.states[i][0]);
        EXPECT_EQ(actions[i]->isChecked(), c.states[i][1]);
        EXPECT_EQ(actions[i]->isEnabled(), c.states[i][2]);
    }

    QMenuBar* bar = core.macMenuBar();
    // Only the Mac case gets a menu bar. It has no parent, and its Options menu holds the very
    // same action objects as settingsActions, since the lists are compared pointer by pointer.
    if (c.platform != Platform::Mac) {
        EXPECT_EQ(bar, nullptr);
    } else {
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->parent(), nullptr);
        const QList<QAction*> menus = bar->actions();
        ASSERT_EQ(menus.size(), 2);
        EXPECT_EQ(menus[0]->text(), "Options");
        EXPECT_EQ(menus[0]->menu()->actions(), actions);
        EXPECT_EQ(menus[1]->text(), "Help");
        const QList<QAction*> help = menus[1]->menu()->actions();
        ASSERT_EQ(help.size(), 1);
        EXPECT_EQ(help[0]->text(), "Velmora Support");
        // The Help entry belongs to the bar, not to the main frame.
        EXPECT_EQ(help[0]->parent(), bar);
    }
    // Building stored nothing of the unlock setting.
    EXPECT_EQ(storedSettings()->value(launcher::settings_keys::TOUCH_ID_ENABLED).toString(),
              c.storedUnlock);
    // Waits for the first patch run before the core is destroyed.
    settle(core);
}

namespace {

// The three plain actions that every system shares, placed after its checkable ones.
const QStringList PLAIN_TEXTS{"Repair Game Files...", "Save Support Log...", "Open Logs Folder"};
// Triples in the order checkable, checked, enabled: BOX is an unticked box, TICKED a ticked box,
// and PLAIN an ordinary enabled action.
constexpr std::array<bool, 3> BOX{true, false, true}, TICKED{true, true, true},
    PLAIN{false, false, true};

}  // namespace

// With nothing stored, the unlock action on Windows and Mac starts ticked, while a stored "false"
// on Windows leaves it unticked. Linux has no unlock action, so it has four actions instead of
// five. Each test takes its case's name as its suffix.
INSTANTIATE_TEST_SUITE_P(
    Systems, SettingsByPlatform,
    ::testing::Values(
        PlatformCase{"Windows",
                     Platform::Windows,
                     {},
                     QStringList{"Beta Launcher Updates", "Use Windows Hello for Saved Logins"} +
                         PLAIN_TEXTS,
                     {BOX, TICKED, PLAIN, PLAIN, PLAIN}},
        PlatformCase{"WindowsUnlockOff",
                     Platform::Windows,
                     "false",
                     QStringList{"Beta Launcher Updates", "Use Windows Hello for Saved Logins"} +
                         PLAIN_TEXTS,
                     {BOX, BOX, PLAIN, PLAIN, PLAIN}},
        PlatformCase{
            "Mac",
            Platform::Mac,
            {},
            QStringList{"Beta Launcher Updates", "Use Touch ID for Saved Login"} + PLAIN_TEXTS,
            {BOX, TICKED, PLAIN, PLAIN, PLAIN}},
        PlatformCase{"Linux",
                     Platform::Linux,
                     {},
                     QStringList{"Beta Launcher Updates"} + PLAIN_TEXTS,
                     {BOX, PLAIN, PLAIN, PLAIN}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreSettingsTest, UpdateSettingsLiveInTheCoresStore) {
    storedSettings()->setValue(launcher::settings_keys::UPDATE_CHANNEL, "beta");
    // The stored skip list includes an empty entry, which the result checked below no longer
    // contains.
    storedSettings()->setValue(launcher::settings_keys::UPDATE_SKIP_VERSIONS,
                               QStringList{"1.9.0", ""});
    LogRecorder log;
    LauncherCore core;

    EXPECT_EQ(core.updateChannel(), "beta");
    // The action reads the stored "beta" channel, so it starts ticked.
    QAction* beta = core.makeBetaUpdatesAction(core.gui()->mainFrame());
    EXPECT_EQ(beta->text(), "Beta Launcher Updates");
    EXPECT_TRUE(beta->isChecked());
    // Unticking switches the channel to "stable", and setBetaUpdates(true) switches it back. Each
    // change logs one line saying it applies from the next start.
    beta->setChecked(false);
    EXPECT_EQ(core.updateChannel(), "stable");
    core.setBetaUpdates(true);
    // Flushes the core's own store so the separate reader below sees "beta".
    core.settings().sync();
    EXPECT_EQ(storedSettings()->value(launcher::settings_keys::UPDATE_CHANNEL).toString(), "beta");
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Launcher update channel"),
              (std::vector<std::string>{
                  ":LauncherCore: Launcher update channel: stable (from next start)",
                  ":LauncherCore: Launcher update channel: beta (from next start)"}));

    const QString id = core.installId();
    // The install id is 32 characters long and stays the same on a second call.
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(core.installId(), id);
    // Starting from {"1.9.0", ""}, skipping "1.10.0" and then "1.9.0" yields {"1.10.0", "1.9.0"}:
    // the empty entry is gone, and "1.9.0" appears once, after "1.10.0".
    core.skipVersion("1.10.0");
    core.skipVersion("1.9.0");
    EXPECT_EQ(core.skippedVersions(), (QStringList{"1.10.0", "1.9.0"}));

    core.settings().sync();
    EXPECT_EQ(storedSettings()->value(launcher::settings_keys::UPDATE_INSTALL_ID).toString(), id);
    EXPECT_EQ(storedSettings()->value(launcher::settings_keys::UPDATE_SKIP_VERSIONS).toStringList(),
              (QStringList{"1.10.0", "1.9.0"}));
}

TEST_F(CoreSettingsTest, TheGearOpensThePanelWithTheCoresActions) {
    LogRecorder log;
    LauncherCore core;
    core.initialize();
    launcher::gui::MainFrame* window = core.gui()->mainFrame();
    // Waits no longer than FAULT_BOUND_MS for the window to be shown before anything is clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, launcher::test::FAULT_BOUND_MS));
    // The gear is found by its object name inside the main frame's subframe.
    QWidget* gear = window->subframe()->findChild<QWidget*>("settingsButton");
    ASSERT_NE(gear, nullptr);

    QTest::mouseClick(gear, Qt::LeftButton);
    // A QPointer turns null once the dialog is deleted, and the wait after the button click
    // depends on that.
    QPointer<SettingsDialog> panel = window->findChild<SettingsDialog*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    const std::vector<QWidget*> rows = rowsOf(panel);
    // With default options the panel has four rows: one checkbox, then three text buttons.
    ASSERT_EQ(rows.size(), 4u);
    auto* box = qobject_cast<QCheckBox*>(rows[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Beta Launcher Updates");
    // Nothing was stored in this test, so the beta box starts unticked.
    EXPECT_FALSE(box->isChecked());
    for (QWidget* row : {rows[1], rows[2], rows[3]})
        EXPECT_NE(qobject_cast<launcher::gui::TextButton*>(row), nullptr);

    // Ticking the box writes the channel into the core's store at once.
    box->click();
    // The panel's box is tied to the core's first action, so clicking the box ticks the action
    // too.
    EXPECT_TRUE(core.settingsActions()[0]->isChecked());
    EXPECT_EQ(core.updateChannel(), "beta");
    EXPECT_EQ(
        log.linesStartingWith(":LauncherCore: Launcher update channel"),
        std::vector<std::string>{":LauncherCore: Launcher update channel: beta (from next start)"});

    // A button row closes the panel; the next opening shows the ticked box.
    QTest::mouseClick(rows[3], Qt::LeftButton);
    // Closing deletes the dialog, so the QPointer must become null.
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
    QTest::mouseClick(gear, Qt::LeftButton);
    // The earlier dialog is gone, so the gear's second click builds a new one, which is looked up
    // again.
    panel = window->findChild<SettingsDialog*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(rowsOf(panel)[0])->isChecked());
    // Closes the second panel before waiting for the patch run.
    panel->close();
    settle(core);
}

TEST_F(CoreSettingsTest, VelmoraSupportOpensTheSupportPageAndChangesNoSetting) {
    CoreOptions options;
    options.platform = Platform::Mac;
    LauncherCore core(options);
    core.initialize();
    // Flushes first, so keys written during initialize are already in the snapshot.
    core.settings().sync();
    const QStringList keysBefore = storedSettings()->allKeys();
    // The opener records every URL that is opened while it exists.
    StandInOpener opener;

    // The first action of the second menu (Help), as the Mac case above checks.
    QAction* support = core.macMenuBar()->actions()[1]->menu()->actions()[0];
    support->trigger();
    // Exactly one URL was opened, and it is the support page.
    EXPECT_EQ(opener.opened(), std::vector<std::string>{launcher::globals().URL_SUPPORT});
    core.settings().sync();
    // Triggering support added, removed and changed no stored key.
    EXPECT_EQ(storedSettings()->allKeys(), keysBefore);
    // The beta box stays unticked.
    EXPECT_FALSE(core.settingsActions()[0]->isChecked());
    settle(core);
}
