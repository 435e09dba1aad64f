// A saved password on its whole road through the login form, against a
// real Secret Service (the program runs inside
// tests/support/with-secret-service.sh): filled in by an unlock, by the
// autofill once unlocking is off, again after a restart, then forgotten. It
// may sit in the masked password field and nowhere else: no log line, tool
// tip, placeholder, status text, list row or file.
#include "launcher/core/LauncherCore.h"
#include "launcher/core/PatchControl.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "tests/core/CoreTestEnvironment.h"
#include "tests/core/LogRecorder.h"
#include "tests/support/FakeUnlockProvider.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using launcher::LauncherCore;
using launcher::Platform;
using launcher::test::FakeUnlockProvider;
namespace fs = std::filesystem;

namespace {

// The constructor body runs after the members are built, so `home` and the XDG_CONFIG_HOME
// override pointing into it are in place before the environment is entered.
struct SecretsTest : ::testing::Test {
    SecretsTest() { launcher::test::enterCoreTestEnvironment(home); }

    // A launcher run on Windows terms (Windows Hello scripted), its form
    // loaded as at start-up, its first patch run over.
    std::unique_ptr<LauncherCore> startLauncher() {
        launcher::CoreOptions options;
        options.platform = Platform::Windows;
        // The factory keeps a non-owning pointer to the fake it hands the core. Each start
        // therefore points provider at the new core's fake, and the test can finish its held
        // prompts.
        options.unlockProvider = [this](Platform, std::function<quintptr()>) {
            auto fake = std::make_unique<FakeUnlockProvider>();
            provider = fake.get();
            return std::unique_ptr<launcher::UnlockProvider>(std::move(fake));
        };
        auto core = std::make_unique<LauncherCore>(options);
        launcher::gui::AccountComboBox* box = core->gui()->mainFrame()->subframe()->accountBox();
        // The test wires the account box itself; the forget emitted after the restart reaches
        // forgetSavedLogin only through this connection.
        QObject::connect(box, &QComboBox::currentTextChanged, core.get(),
                         &LauncherCore::handleAccountChanged);
        QObject::connect(box, &launcher::gui::AccountComboBox::forgetRequested, core.get(),
                         &LauncherCore::forgetSavedLogin);
        core->loadCredentials();
        core->startPatcher();
        // The hosts are this machine, so the patch run only has to leave PATCH_RUNNING. The wait
        // gives it up to 20 seconds, and a timeout fails the test but still returns the core.
        EXPECT_TRUE(waitUntilPatched(*core));
        core->checkTouchIDAvailability();
        return core;
    }

    static bool waitUntilPatched(LauncherCore& core) {
        return launcher::test::waitUntil(
            [&] { return core.patchState() != launcher::PATCH_RUNNING; }, 20s);
    }

    // Every text of the window that the player can read, apart from the
    // masked field.
    void expectNowhereVisible(LauncherCore& core, const char* when) {
        SCOPED_TRACE(when);
        launcher::gui::MainFrame* window = core.gui()->mainFrame();
        // Everything readable is gathered into one newline-separated text, so a single search
        // covers it and a failure prints it all.
        QString texts = window->windowTitle() + '\n';
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            texts += widget->toolTip() + '\n' + widget->statusTip() + '\n';
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                texts += label->text() + '\n';
        }
        for (const QAction* action : window->findChildren<QAction*>())
            texts += action->text() + '\n' + action->toolTip() + '\n';
        // The unlock actions are added too, in case one is not a child of the window.
        for (const QAction* action : core.touchIDActions())
            texts += action->text() + '\n' + action->toolTip() + '\n';
        QLineEdit* field = window->subframe()->password_input();
        texts += field->placeholderText() + '\n';
        texts += window->subframe()->accountBox()->accounts().join('\n');
        EXPECT_FALSE(texts.contains(sentinel)) << texts.toStdString();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    }

    launcher::test::TempDir home;
    launcher::test::ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    // A fresh random number per run means any match can only come from this run's password.
    const QString sentinel =
        QStringLiteral("Sentinel-%1-pw").arg(QRandomGenerator::global()->generate64());
    FakeUnlockProvider* provider = nullptr;
};

}  // namespace

TEST_F(SecretsTest, TheSavedPasswordIsOnlyEverInTheMaskedField) {
    // The recorder outlives both cores, so it holds the log of both runs.
    launcher::test::LogRecorder log;
    {
        std::unique_ptr<LauncherCore> core = startLauncher();
        // Saved as "Bob" but typed as "bob"; the unlock below still finds the login, and the
        // restart shows "Bob".
        ASSERT_EQ(core->savedLogins().save("Bob", sentinel), "saved");
        core->refreshSavedLogins();
        core->gui()->mainFrame()->subframe()->accountBox()->setEditText("bob");
        QLineEdit* field = core->gui()->mainFrame()->subframe()->password_input();
        // With unlocking on, picking the account leaves the field empty until an unlock succeeds.
        EXPECT_EQ(field->text(), "");
        expectNowhereVisible(*core, "unlock look");

        // The unlock.
        QString posted;
        core->setUnlockLoginObserverForTesting(
            [&](const QString&, const QString& password) { posted = password; });
        // The fake holds the prompt open, so the texts are checked while it waits;
        // finishHeld(true) then answers it as a success.
        ASSERT_TRUE(core->tryTouchIDLogin("bob"));
        expectNowhereVisible(*core, "prompt open");
        ASSERT_TRUE(provider->finishHeld(true));
        EXPECT_EQ(posted, sentinel);
        EXPECT_EQ(field->text(), sentinel);
        expectNowhereVisible(*core, "unlocked");

        // Unlocking switched off: the autofill fills it in.
        QAction* action = core->makeUnlockAction(core->gui()->mainFrame());
        // Switching off asks for consent through the provider first, which is why another held
        // prompt must be answered before the autofill.
        action->setChecked(false);
        ASSERT_TRUE(provider->finishHeld(true));
        EXPECT_EQ(field->text(), sentinel);
        expectNowhereVisible(*core, "autofilled");
    }
    {
        // A restart finds it filled in.
        std::unique_ptr<LauncherCore> core = startLauncher();
        launcher::gui::SubFrame* form = core->gui()->mainFrame()->subframe();
        EXPECT_EQ(form->accountBox()->currentText(), "Bob");
        EXPECT_EQ(form->password_input()->text(), sentinel);
        expectNowhereVisible(*core, "after the restart");

        // Emitted directly, as the account box would when the player asks to forget the row.
        emit form->accountBox()->forgetRequested("Bob");
        EXPECT_EQ(form->password_input()->text(), "");
        EXPECT_EQ(core->savedLogins().password("Bob"), std::nullopt);
        expectNowhereVisible(*core, "forgotten");
    }

    EXPECT_NE(log.text().find("1 saved login(s)."), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Forgot a saved login."), std::string::npos);
    EXPECT_EQ(log.text().find(sentinel.toStdString()), std::string::npos) << log.text();
    int files = 0;
    // Every regular file under home is read, the settings and config folder included, since no
    // file there may hold the password.
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(content.find(sentinel.toStdString()), std::string::npos) << entry.path();
    }
    // At least one file must exist, so the scan can't pass by finding nothing.
    EXPECT_GE(files, 1);  // the settings
}
