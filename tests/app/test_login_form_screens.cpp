// The login form's looks on a real X server (run under xvfb-run), grabbed
// from the screen: the unlock look on a Mac with Touch ID, and the store-full
// block. The pictures are kept in the build's test-artifacts folder.
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/logins/CredentialBackend.h"
#include "tests/app/LoginFormFixture.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShownOnScreen.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using launcher::Platform;

namespace {

// The tests share one process, where Qt's threads (the X connection's
// reader among them) outlive the first core: the variable that each fixture
// points at its own settings folder is there before any thread starts, so
// that setting it adds nothing.
const launcher::test::ScopedEnv settingsFolder("XDG_CONFIG_HOME", "");

struct ScreenTest : launcher::test::LoginFormTest {
    ScreenTest() {
        launcher::setCredentialStoreForTesting(
            std::make_shared<launcher::test::FakeCredentialStore>());
    }

    bool showWindow() {
        // A steady caret: a blinking one changes the field's pixels between
        // a picture and the next.
        QApplication::setCursorFlashTime(0);
        QWidget* window = core->gui()->mainFrame();
        window->show();
        return launcher::test::waitUntil([&] { return window->windowHandle()->isExposed(); });
    }

    // What the X server shows of the main window once it has what Qt
    // painted, kept under `file`.
    QImage grab(const char* file) {
        const std::optional<QImage> shown = launcher::test::shownOnScreen(core->gui()->mainFrame());
        EXPECT_TRUE(shown.has_value()) << "the screen never showed what the window paints";
        const QImage now = shown.value_or(QImage());
        QDir().mkpath(QStringLiteral(VELMORA_TEST_ARTIFACT_DIR));
        EXPECT_TRUE(now.save(QStringLiteral(VELMORA_TEST_ARTIFACT_DIR "/") + file));
        return now;
    }

    // The part of a grab that a widget covers.
    QImage part(const QImage& shot, QWidget* widget) const {
        const QRect area(widget->mapTo(core->gui()->mainFrame(), QPoint(0, 0)), widget->size());
        const qreal ratio = shot.devicePixelRatio();
        return shot.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
    }
};

}  // namespace

TEST_F(ScreenTest, TheUnlockLookShowsThePlaceholderAndTheIcon) {
    start(Platform::Mac, {"carol", "Bob"});
    provider->setBiometrics(true);
    core->checkTouchIDAvailability();
    ASSERT_TRUE(showWindow());
    const QImage locked = grab("login-form-unlock.png");

    type("somebody-else");
    const QImage plain = grab("login-form-plain.png");
    // The field looks different: the placeholder changed and the icon went.
    EXPECT_NE(part(locked, passwordField()), part(plain, passwordField()));
    EXPECT_EQ(passwordField()->placeholderText(), "Password");
}

TEST_F(ScreenTest, AFullStoreGreysOutSaveLogin) {
    start(Platform::Linux, {"a1", "a2", "a3", "a4", "Bob"});
    ASSERT_TRUE(showWindow());
    const QImage saved = grab("login-form-saved.png");

    type("frank");
    const QImage full = grab("login-form-full.png");
    EXPECT_FALSE(form()->rememberMe()->isEnabled());
    EXPECT_NE(part(saved, form()->rememberMe()), part(full, form()->rememberMe()));
    EXPECT_NE(part(saved, form()->updatesLabel()), part(full, form()->updatesLabel()));
}
