/*
 * Builds the login-form fixture. The constructor points the globals at a localhost test
 * environment inside the test's temporary folder. start() makes a core, wires the form's signals
 * to it, saves the given accounts and runs the credential load. Every accessor reaches the form
 * through the current core, so start() must come first.
 */
#include "tests/app/LoginFormFixture.h"

#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/play/PatchControl.h"
#include "tests/support/QtWait.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>

namespace launcher::test {

using namespace std::chrono_literals;

LoginFormTest::LoginFormTest() {
    registerResources();
    Globals values = globals();
    values.TEST_ENVIRONMENT = TestEnvironment("localhost", std::nullopt, std::nullopt, home.str());
    setGlobalsForTesting(values);
    // A patch run's lock file goes here, apart from other tests'.
    QDir::setCurrent(QString::fromStdString(home.str()));
}

LauncherCore& LoginFormTest::start(Platform platform, const QStringList& accounts,
                                   std::optional<bool> unlockSetting) {
    // One application object at a time.
    core.reset();
    provider = nullptr;
    CoreOptions options;
    options.platform = platform;
    options.unlockProvider = [this](Platform system,
                                    std::function<quintptr()>) -> std::unique_ptr<UnlockProvider> {
        // Linux gets no unlock provider. Other platforms get a new fake, kept in provider so the
        // test can script it.
        if (system == Platform::Linux)
            return nullptr;
        auto fake = std::make_unique<FakeUnlockProvider>();
        provider = fake.get();
        return fake;
    };
    core = std::make_unique<LauncherCore>(options);
    using Box = gui::AccountComboBox;
    QObject::connect(form()->rememberMe(), &QCheckBox::stateChanged, core.get(),
                     &LauncherCore::handleRememberMeToggle);
    QObject::connect(box(), &QComboBox::currentTextChanged, core.get(),
                     &LauncherCore::handleAccountChanged);
    QObject::connect(box(), &Box::forgetRequested, core.get(), &LauncherCore::forgetSavedLogin);
    QObject::connect(box(), &Box::addAccountRequested, core.get(), &LauncherCore::handleAddAccount);
    QObject::connect(box(), &Box::escapePressed, core.get(), &LauncherCore::cancelAddAccount);
    // Set before loadCredentials so that the start-up load sees it.
    if (unlockSetting)
        core->settings().setValue("touchIDEnabled", *unlockSetting);
    for (const QString& account : accounts)
        EXPECT_EQ(core->savedLogins().save(account, passwordOf(account)), "saved");
    core->loadCredentials();
    return *core;
}

QString LoginFormTest::passwordOf(const QString& account) {
    // For "ann@x" this gives "ann-pw", and a name without '@' is kept whole.
    return account.section('@', 0, 0) + QStringLiteral("-pw");
}

void LoginFormTest::settlePatchRun() {
    core->startPatcher();
    // Once the run leaves PATCH_RUNNING, the event loop is drained so the reports it queued reach
    // the form.
    ASSERT_TRUE(waitUntil([&] { return core->patchState() != PATCH_RUNNING; }));
    QCoreApplication::processEvents();
}

gui::SubFrame* LoginFormTest::form() const {
    return core->gui()->mainFrame()->subframe();
}

gui::AccountComboBox* LoginFormTest::box() const {
    return form()->accountBox();
}

QLineEdit* LoginFormTest::passwordField() const {
    return form()->password_input();
}

QString LoginFormTest::password() const {
    return passwordField()->text();
}

bool LoginFormTest::ticked() const {
    return form()->rememberMe()->isChecked();
}

QString LoginFormTest::status() const {
    return form()->updatesLabel()->text();
}

void LoginFormTest::type(const QString& text) const {
    // On the editable box this emits currentTextChanged, which start() connected to
    // handleAccountChanged.
    box()->setEditText(text);
}

}  // namespace launcher::test
