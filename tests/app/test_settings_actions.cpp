// The settings panel's actions, with the unlock row that the launcher core
// makes for its system (the core's real window parents them all).
#include "launcher/app/SettingsActions.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/gui/buttons/TextButton.h"
#include "launcher/gui/dialogs/SettingsDialog.h"
#include "tests/app/LoginFormFixture.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace launcher;
using namespace launcher::gui;
using namespace launcher::test;

namespace {

// The core's side: a real settings file, a core of the system in question
// whose main window parents the actions and whose unlock row is the real
// one, and handlers that count their calls.
struct SettingsActionsTest : LoginFormTest {
    // A new core of `platform` (its window shown) and the handlers of its
    // settings actions.
    SettingsActionHandlers handlers(Platform platform) {
        start(platform);
        window()->show();
        SettingsActionHandlers made;
        if (platform != Platform::Linux)
            made.makeUnlockAction = [this](QObject* parent) {
                return core->makeUnlockAction(parent);
            };
        made.repairGameFiles = [this] { ++repairs; };
        made.saveSupportBundle = [this] { ++supportLogs; };
        made.openLogsFolder = [this] { ++logsFolders; };
        return made;
    }

    // The store as the launcher opens it, on a settings file whose update
    // section is `stored`.
    std::unique_ptr<QSettings> settingsWith(const std::string& stored) {
        folder.write("settings.ini", "[update]\n" + stored + "\n");
        return std::make_unique<QSettings>(
            QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    }

    // Rows of a panel, top to bottom, as (is a check box, enabled, ticked).
    struct Row {
        bool box;
        bool enabled;
        bool ticked;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rowsOf(SettingsDialog* panel) {
        std::vector<Row> rows;
        QLayout* layout = panel->findChild<QScrollArea*>()->widget()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* row = layout->itemAt(i)->widget();
            auto* box = qobject_cast<QCheckBox*>(row);
            EXPECT_TRUE(box || qobject_cast<TextButton*>(row));
            rows.push_back({box != nullptr, row->isEnabled(), box && box->isChecked()});
        }
        return rows;
    }

    QWidget* window() const { return core->gui()->mainFrame(); }
    gui::SubFrame* canvas() const { return core->gui()->mainFrame()->subframe(); }
    // Whether the player's unlock choice was stored: building a row stores
    // nothing, only a toggle does.
    bool unlockChoiceStored() const { return core->settings().contains("touchIDEnabled"); }

    TempDir folder;
    int repairs = 0;
    int supportLogs = 0;
    int logsFolders = 0;
};

QStringList textsOf(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions)
        texts.append(action->text());
    return texts;
}

TEST_F(SettingsActionsTest, TheListByPlatform) {
    const Row box{true, true, false}, ticked{true, true, true}, button{false, true, false};
    const struct {
        Platform platform;
        QStringList texts;
        std::vector<Row> panel;
    } cases[] = {
        {Platform::Windows,
         {"Beta Launcher Updates", "Use Windows Hello for Saved Logins", "Repair Game Files...",
          "Save Support Log...", "Open Logs Folder"},
         {box, ticked, button, button, button}},
        {Platform::Mac,
         {"Beta Launcher Updates", "Use Touch ID for Saved Login", "Repair Game Files...",
          "Save Support Log...", "Open Logs Folder"},
         {box, ticked, button, button, button}},
        {Platform::Linux,
         {"Beta Launcher Updates", "Repair Game Files...", "Save Support Log...",
          "Open Logs Folder"},
         {box, button, button, button}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.platform));
        const auto settings = settingsWith("");
        const SettingsActionHandlers made = handlers(c.platform);
        const QList<QAction*> actions = makeSettingsActions(window(), *settings, made);
        EXPECT_EQ(textsOf(actions), c.texts);
        for (const QAction* action : actions) {
            EXPECT_EQ(action->parent(), window());
            EXPECT_TRUE(action->isEnabled());
        }
        EXPECT_EQ(actions[0]->isCheckable(), true);
        EXPECT_EQ(actions[1]->isCheckable(), c.platform != Platform::Linux);
        for (const QAction* plain : actions.mid(actions.size() - 3))
            EXPECT_FALSE(plain->isCheckable());

        const QPointer<SettingsDialog> panel = new SettingsDialog(canvas(), actions);
        EXPECT_EQ(rowsOf(panel), c.panel);
        panel->close();

        EXPECT_EQ(setupMacMenu(c.platform, actions, [] {}) != nullptr, c.platform == Platform::Mac);
        qDeleteAll(actions);
    }
    EXPECT_FALSE(unlockChoiceStored()) << "building the list stores nothing";
}

TEST_F(SettingsActionsTest, EachPlainActionRunsItsOwnHandler) {
    const auto settings = settingsWith("");
    const SettingsActionHandlers made = handlers(Platform::Windows);
    const QList<QAction*> actions = makeSettingsActions(window(), *settings, made);
    const struct {
        int index;
        std::vector<int> calls;  // repairs, support logs, logs folders
    } cases[] = {{2, {1, 0, 0}}, {3, {1, 1, 0}}, {4, {1, 1, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(actions[c.index]->text().toStdString());
        actions[c.index]->trigger();
        EXPECT_EQ((std::vector<int>{repairs, supportLogs, logsFolders}), c.calls);
    }
    EXPECT_FALSE(actions[0]->isChecked()) << "the other actions are left alone";
}

// The action starts from the stored channel; building it writes nothing.
TEST_F(SettingsActionsTest, BetaUpdatesStartsFromTheStoredChannel) {
    start(Platform::Linux);  // the application object
    const struct {
        const char* stored;
        bool checked;
    } cases[] = {
        {"", false},
        {"channel=beta", true},
        {"channel=stable", false},
        {"channel=Beta", false},
        {"channel=nightly", false},
        {"channel=2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto settings = settingsWith(c.stored);
        const std::string before = folder.read("settings.ini");
        LogRecorder log;
        std::unique_ptr<QAction> action(makeBetaUpdatesAction(nullptr, *settings));
        EXPECT_EQ(action->text(), "Beta Launcher Updates");
        EXPECT_TRUE(action->isCheckable());
        EXPECT_EQ(action->isChecked(), c.checked);
        settings->sync();
        EXPECT_EQ(folder.read("settings.ini"), before);
        EXPECT_EQ(log.text(), "");
    }
}

// Ticking the box in a real panel writes the channel at once and says so.
TEST_F(SettingsActionsTest, TickingBetaUpdatesInThePanelStoresTheChannel) {
    const auto settings = settingsWith("channel=nightly");
    const SettingsActionHandlers made = handlers(Platform::Linux);
    const QList<QAction*> actions = makeSettingsActions(window(), *settings, made);
    const QPointer<SettingsDialog> panel = new SettingsDialog(canvas(), actions);
    panel->open();
    auto* box = panel->findChild<LauncherCheckBox*>();
    ASSERT_EQ(box->text(), "Beta Launcher Updates");

    LogRecorder log;
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    settings->sync();
    EXPECT_NE(folder.read("settings.ini").find("channel=beta"), std::string::npos);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    settings->sync();
    EXPECT_NE(folder.read("settings.ini").find("channel=stable"), std::string::npos);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               ":LauncherCore: Launcher update channel: beta (from next start)",
                               ":LauncherCore: Launcher update channel: stable (from next start)",
                           }));
    EXPECT_EQ(repairs + supportLogs + logsFolders, 0);
}

// The row starts from the player's stored choice, named after the system's
// unlock service; ticking it stores the choice.
TEST_F(SettingsActionsTest, TheUnlockRowStartsAsTheCoreSays) {
    const struct {
        Platform platform;
        bool stored;
        const char* text;
    } cases[] = {
        {Platform::Windows, true, "Use Windows Hello for Saved Logins"},
        {Platform::Windows, false, "Use Windows Hello for Saved Logins"},
        {Platform::Mac, true, "Use Touch ID for Saved Login"},
        {Platform::Mac, false, "Use Touch ID for Saved Login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + std::string(c.stored ? " ticked" : " unticked"));
        start(c.platform, {}, c.stored);
        std::unique_ptr<QAction> action(core->makeUnlockAction(nullptr));
        EXPECT_EQ(action->text(), c.text);
        EXPECT_TRUE(action->isCheckable());
        EXPECT_EQ(action->isChecked(), c.stored);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_EQ(core->settings().value("touchIDEnabled").toBool(), c.stored)
            << "building it stores nothing";
        // Switching on is stored at once; switching off asks the owner's
        // consent first (the login form's tests answer it).
        action->toggle();
        EXPECT_TRUE(core->settings().value("touchIDEnabled").toBool());
        EXPECT_EQ(provider->reasons().size(), c.stored ? 1 : 0);
    }
}

// When the unlock service turns out unusable, the core disables the row and
// unticks it without storing anything; a panel then shows it so.
TEST_F(SettingsActionsTest, AnUnusableUnlockServiceShowsTheRowDisabledAndUnticked) {
    const auto settings = settingsWith("");
    const SettingsActionHandlers made = handlers(Platform::Mac);
    const QList<QAction*> actions = makeSettingsActions(window(), *settings, made);
    QAction* unlock = actions[1];
    provider->setAvailable(false);
    core->checkTouchIDAvailability();
    const QPointer<SettingsDialog> panel = new SettingsDialog(canvas(), actions);
    EXPECT_EQ(rowsOf(panel)[1], (Row{true, false, false}));
    const std::unique_ptr<QMenuBar> menuBar = setupMacMenu(Platform::Mac, actions, [] {});
    QAction* inMenu = menuBar->actions()[0]->menu()->actions()[1];
    EXPECT_EQ(inMenu, unlock);
    EXPECT_FALSE(inMenu->isEnabled());
    EXPECT_FALSE(inMenu->isChecked());
    EXPECT_FALSE(unlockChoiceStored());
    panel->close();
}

TEST_F(SettingsActionsTest, TheMacMenuBarHoldsOptionsAndHelp) {
    const auto settings = settingsWith("");
    const SettingsActionHandlers made = handlers(Platform::Mac);
    const QList<QAction*> actions = makeSettingsActions(window(), *settings, made);
    int supportPages = 0;
    const std::unique_ptr<QMenuBar> menuBar =
        setupMacMenu(Platform::Mac, actions, [&] { ++supportPages; });
    ASSERT_NE(menuBar, nullptr);
    EXPECT_EQ(menuBar->parent(), nullptr);

    const QList<QAction*> menus = menuBar->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "Options");
    EXPECT_EQ(menus[0]->menu()->actions(), actions) << "the same objects, in list order";
    EXPECT_EQ(menus[1]->text(), "Help");
    const QList<QAction*> help = menus[1]->menu()->actions();
    ASSERT_EQ(help.size(), 1);
    EXPECT_EQ(help[0]->text(), "Velmora Support");
    EXPECT_EQ(help[0]->parent(), menuBar.get());

    help[0]->trigger();
    EXPECT_EQ(supportPages, 1);
    settings->sync();
    EXPECT_EQ(folder.read("settings.ini"), "[update]\n\n") << "no setting changes";

    // Ticking in the menu ticks the same action that a panel shows.
    menus[0]->menu()->actions()[0]->trigger();
    const QPointer<SettingsDialog> panel = new SettingsDialog(canvas(), actions);
    EXPECT_TRUE(rowsOf(panel)[0].ticked);
    panel->close();
}

}  // namespace
