// A saved password on its whole road through the login form, against a
// real Secret Service (the program runs inside
// tests/support/with-secret-service.sh): filled in by an unlock, by the
// autofill once unlocking is off, again after a restart, then forgotten. It
// may sit in the masked password field and nowhere else: no log line, tool
// tip, placeholder, status text, list row or file.
#include "launcher/app/LauncherCore.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "tests/app/LoginFormFixture.h"
#include "tests/support/LogRecorder.h"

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

using launcher::LauncherCore;
using launcher::Platform;
namespace fs = std::filesystem;

namespace {

// Over the system's store: here the Secret Service.
struct SecretsTest : launcher::test::LoginFormTest {
    // A launcher run on Windows terms (Windows Hello scripted), its form
    // loaded as at start-up, its first patch run over.
    void startLauncher() {
        start(Platform::Windows);
        settlePatchRun();
        core->checkTouchIDAvailability();
    }

    // Every text of the window that the player can read, apart from the
    // masked field.
    void expectNowhereVisible(const char* when) {
        SCOPED_TRACE(when);
        launcher::gui::MainFrame* window = core->gui()->mainFrame();
        QString texts = window->windowTitle() + '\n';
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            texts += widget->toolTip() + '\n' + widget->statusTip() + '\n';
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                texts += label->text() + '\n';
        }
        for (const QAction* action : window->findChildren<QAction*>())
            texts += action->text() + '\n' + action->toolTip() + '\n';
        for (const QAction* action : core->touchIDActions())
            texts += action->text() + '\n' + action->toolTip() + '\n';
        QLineEdit* field = window->subframe()->password_input();
        texts += field->placeholderText() + '\n';
        texts += window->subframe()->accountBox()->accounts().join('\n');
        EXPECT_FALSE(texts.contains(sentinel)) << texts.toStdString();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    }

    const QString sentinel =
        QStringLiteral("Sentinel-%1-pw").arg(QRandomGenerator::global()->generate64());
};

}  // namespace

TEST_F(SecretsTest, TheSavedPasswordIsOnlyEverInTheMaskedField) {
    launcher::test::LogRecorder log;
    {
        startLauncher();
        ASSERT_EQ(core->savedLogins().save("Bob", sentinel), "saved");
        core->refreshSavedLogins();
        type("bob");
        QLineEdit* field = passwordField();
        EXPECT_EQ(field->text(), "");
        expectNowhereVisible("unlock look");

        // The unlock.
        QString posted;
        core->setUnlockLoginObserverForTesting(
            [&](const QString&, const QString& password) { posted = password; });
        ASSERT_TRUE(core->tryTouchIDLogin("bob"));
        expectNowhereVisible("prompt open");
        ASSERT_TRUE(provider->finishHeld(true));
        EXPECT_EQ(posted, sentinel);
        EXPECT_EQ(field->text(), sentinel);
        expectNowhereVisible("unlocked");

        // Unlocking switched off: the autofill fills it in.
        QAction* action = core->makeUnlockAction(core->gui()->mainFrame());
        action->setChecked(false);
        ASSERT_TRUE(provider->finishHeld(true));
        EXPECT_EQ(field->text(), sentinel);
        expectNowhereVisible("autofilled");
    }
    {
        // A restart finds it filled in.
        startLauncher();
        EXPECT_EQ(box()->currentText(), "Bob");
        EXPECT_EQ(password(), sentinel);
        expectNowhereVisible("after the restart");

        emit box()->forgetRequested("Bob");
        EXPECT_EQ(password(), "");
        EXPECT_EQ(core->savedLogins().password("Bob"), std::nullopt);
        expectNowhereVisible("forgotten");
    }

    EXPECT_NE(log.text().find("1 saved login(s)."), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Forgot a saved login."), std::string::npos);
    EXPECT_EQ(log.text().find(sentinel.toStdString()), std::string::npos) << log.text();
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(content.find(sentinel.toStdString()), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 1);  // the settings
}
