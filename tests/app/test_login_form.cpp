// The login form with the real core and window (offscreen): saved logins
// filled in and cleared as the username changes, the unlock look, the
// "Save Login?" box and the store-full block, the add-account mode,
// forgetting, and the unlock login with a scripted unlock provider. The
// passwords live in an in-memory credential store that can be made to fail.
#include "launcher/app/LauncherCore.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/logins/CredentialBackend.h"
#include "launcher/play/PatchControl.h"
#include "tests/app/LoginFormFixture.h"
#include "tests/app/PasswordStayedCheck.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/FakeUnlockProvider.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using launcher::LauncherCore;
using launcher::Platform;
using launcher::test::FakeCredentialStore;
using launcher::test::LogRecorder;

namespace {

// The placeholder the password field shows while a saved password is kept back for unlocking.
// Cases expect this text when a saved login is locked and "Password" otherwise.
const QString LOCKED = QStringLiteral("••••••••  Saved");
// The service name under which the fake store keys each password. store->get(SERVICE, "carol")
// reads back the password kept for carol, such as "carol-pw".
const std::string SERVICE = "Velmora (TEST localhost)";

// Over an in-memory credential store.
struct FormTest : launcher::test::LoginFormTest {
    // Members are built before the constructor body runs, so store is already made when it is
    // handed over. Every later read, write and remove then goes to this in-memory store, where a
    // test can set store->failure to make chosen operations fail.
    FormTest() { launcher::setCredentialStoreForTesting(store); }

    // Each test object makes its own store, so a failure hook set in one test never reaches
    // another.
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
};

// A table of cases over the fixture; a case prints as its name.
template <class Case>
class FormTable : public FormTest, public ::testing::WithParamInterface<Case> {};

// gtest uses this printer for any case type with a name member, so a failing case prints as its
// name. bool and const char* parameters have no such member, so they keep gtest's own printing.
template <class Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// A case's name in its test's name: its words joined, each begun with a
// capital ("Windows, three" is WindowsThree).
struct CaseName {
    // Builds the suffix that gtest puts after the test's name, which may hold only letters, digits
    // and underscores. For example, "macOS, one" gives "M", then "acOS"; the comma and the blank
    // are dropped and make the next letter a capital, so the result is "MacOSOne". Likewise "an
    // e-mail address" becomes "AnEMailAddress".
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        std::string joined;
        bool wordStarts = true;
        for (const char c : std::string_view(info.param.name)) {
            // The cast keeps bytes above 127 from reaching std::isalnum as negative values, which
            // it does not accept.
            const bool letterOrDigit = std::isalnum(static_cast<unsigned char>(c)) != 0;
            if (letterOrDigit)
                joined +=
                    wordStarts ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            // Any character that is not a letter or digit is dropped and makes the next kept
            // letter a capital. A kept character clears the flag, so letters inside a word keep
            // their case.
            wordStarts = !letterOrDigit;
        }
        return joined;
    }
};

// ---- Start-up ----

struct StartCase {
    const char* name;
    Platform platform;
    // How many of the three names carol, alice@test and Bob are saved, taken from the end of that
    // list.
    int accounts;
    // Passed to start() as the stored unlock setting; nullopt leaves it unset.
    std::optional<bool> unlockSetting;
    // The single log line expected that does not carry the core's ':' prefix.
    const char* logLine;
    const char* field;
    const char* password;
    // Whether the placeholder is LOCKED, that is, whether a saved password is kept back for
    // unlocking.
    bool locked;
    const char* passwordTip;
    bool ticked;
    // Whether the unlock action in the password field is visible.
    bool icon;
    const char* iconTip;
};

using StartTable = FormTable<StartCase>;

}  // namespace

TEST_P(StartTable, TheFormShowsTheMostRecentLogin) {
    const StartCase& c = GetParam();
    LogRecorder log;
    const QStringList all{"carol", "alice@test", "Bob"};
    // mid(3 - accounts) keeps the last names of the list. With 1 that is mid(2), giving {"Bob"};
    // with 0 it is mid(3), giving an empty list. The last name handed to start() is the one the
    // field shows, so Bob is shown whenever any login is saved.
    start(c.platform, all.mid(3 - c.accounts), c.unlockSetting);

    std::vector<std::string> ownLines;  // the core's own lines start with ':'
    // rfind(':', 0) looks only at index 0, so it acts as a starts-with test. The lines kept are
    // those without the prefix.
    for (const std::string& line : log.lines())
        if (line.rfind(':', 0) != 0)
            ownLines.push_back(line);
    // Start-up writes exactly one such summary line: a count of saved logins, or "No saved
    // logins."
    EXPECT_EQ(ownLines, std::vector<std::string>{c.logLine});
    EXPECT_EQ(box()->currentText(), c.field);
    EXPECT_EQ(password(), c.password);
    // With unlocking in effect the field stays empty and shows LOCKED, and the saved password is
    // not filled in.
    EXPECT_EQ(form()->password_input()->placeholderText(), c.locked ? LOCKED : "Password");
    EXPECT_EQ(form()->password_input()->toolTip(), c.passwordTip);
    EXPECT_EQ(ticked(), c.ticked);
    EXPECT_EQ(form()->unlockAction()->isVisible(), c.icon);
    EXPECT_EQ(form()->unlockAction()->toolTip(), c.iconTip);
    // The drop-down lists exactly the seeded names.
    EXPECT_EQ(box()->accounts().size(), c.accounts);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EachSystem, StartTable, ::testing::Values(
    StartCase{"Windows, none", Platform::Windows, 0, {}, "No saved logins.", "", "", false, "",
              false, false, "Log in with Windows Hello"},
    StartCase{"Windows, three", Platform::Windows, 3, {}, "3 saved login(s).", "Bob", "", true,
              "Press Play to log in with Windows Hello", true, false, "Log in with Windows Hello"},
    StartCase{"Windows, unlocking off", Platform::Windows, 3, false, "3 saved login(s).", "Bob",
              "Bob-pw", false, "", true, false, "Log in with Windows Hello"},
    StartCase{"macOS, one", Platform::Mac, 1, {}, "1 saved login(s).", "Bob", "", true,
              "Press Play to log in with Touch ID", true, true, "Log in with Touch ID"},
    StartCase{"macOS, none", Platform::Mac, 0, {}, "No saved logins.", "", "", false, "", false,
              false, "Log in with Touch ID"},
    // No provider: no unlocking, whatever is stored.
    StartCase{"Linux, three", Platform::Linux, 3, true, "3 saved login(s).", "Bob", "Bob-pw",
              false, "", true, false, "Log in with Touch ID"},
    StartCase{"Linux, none", Platform::Linux, 0, {}, "No saved logins.", "", "", false, "", false,
              false, "Log in with Touch ID"}),
    CaseName());
// clang-format on

TEST_F(FormTest, AnUnreadableStoreLeavesThePasswordToThePlayer) {
    // Only reads fail, with this message; every other operation goes through.
    store->failure = [](const FakeCredentialStore::Call& call) -> std::optional<std::string> {
        if (call.op == FakeCredentialStore::Op::Read)
            return "the keyring is locked";
        return std::nullopt;
    };
    LogRecorder log;
    // Linux has no unlock provider, so the password would normally be filled in. Here the failed
    // read leaves the field empty, while the name stays shown and Save Login stays ticked.
    start(Platform::Linux, {"Bob"});
    EXPECT_EQ(box()->currentText(), "Bob");
    EXPECT_EQ(password(), "");
    EXPECT_TRUE(ticked());
    // The failed read is logged once under the ":SavedLogins:" prefix, with the store's own
    // message at the end.
    EXPECT_EQ(log.linesStartingWith(":SavedLogins:"),
              std::vector<std::string>{
                  ":SavedLogins: Could not read the saved password: the keyring is locked"});
}

// ---- Availability, settled once after the first paint ----

TEST_F(FormTest, WindowsHelloUnavailableTurnsUnlockingOffAndFillsThePasswordIn) {
    // On Windows with unlocking on by default, the field stays empty until the availability check
    // has settled.
    start(Platform::Windows, {"carol", "Bob"});
    // Before the check, the menu action shows the setting as on and can be clicked.
    QAction* action = core->makeUnlockAction(core->gui()->mainFrame());
    EXPECT_EQ(action->text(), "Use Windows Hello for Saved Logins");
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(action->isEnabled());
    // The count stays at zero: the check unticks the action without emitting toggled, so the path
    // a player's untick starts is not taken.
    QSignalSpy toggled(action, &QAction::toggled);
    EXPECT_EQ(password(), "");

    // The provider now reports that it cannot unlock, and the check records this in touchIDChecked
    // and touchIDAvailable.
    provider->setAvailable(false);
    core->checkTouchIDAvailability();

    EXPECT_TRUE(core->touchIDChecked());
    EXPECT_FALSE(core->touchIDAvailable());
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(action->isChecked());
    EXPECT_EQ(toggled.count(), 0);
    // The stored choice stays for a later run that can unlock.
    EXPECT_TRUE(core->settings().value("touchIDEnabled", true).toBool());
    EXPECT_FALSE(core->settings().contains("touchIDEnabled"));
    // With unlocking not possible, the saved password goes into the field at once and the field
    // loses its locked look.
    EXPECT_EQ(password(), "Bob-pw");
    EXPECT_EQ(form()->password_input()->placeholderText(), "Password");
    EXPECT_EQ(form()->password_input()->toolTip(), "");
    // false means Play takes the plain password path and nothing is asked.
    EXPECT_FALSE(core->tryTouchIDLogin("Bob"));
}

namespace {
using MacSensor = FormTable<bool>;
}  // namespace

// The parameter tells whether the Mac has a sensor.
TEST_P(MacSensor, AMacUnlocksWithTouchIDOrWithItsPassword) {
    {
        const bool biometrics = GetParam();
        start(Platform::Mac, {"Bob"});
        EXPECT_TRUE(form()->unlockAction()->isVisible());
        // Without a sensor the Mac still unlocks, with its password. Only the icon hides; the
        // field stays empty and LOCKED.
        provider->setBiometrics(biometrics);
        core->checkTouchIDAvailability();
        EXPECT_EQ(core->touchIDBiometric(), biometrics);
        EXPECT_EQ(form()->unlockAction()->isVisible(), biometrics);
        // unlockName supplies the wording that both tooltips build on.
        const QString name = biometrics ? "Touch ID" : "your Mac password";
        EXPECT_EQ(core->unlockName(), name);
        EXPECT_EQ(form()->password_input()->toolTip(), "Press Play to log in with " + name);
        EXPECT_EQ(form()->unlockAction()->toolTip(), "Log in with " + name);
        EXPECT_EQ(password(), "");
        EXPECT_EQ(form()->password_input()->placeholderText(), LOCKED);
    }
}

// Names the two bool cases, so the suffix reads WithASensor or WithoutASensor.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutASensor, MacSensor, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithASensor" : "WithoutASensor";
                         });

// Without a provider the check settles at once and asks nothing. Unlocking is off and the saved
// password is filled in.
TEST_F(FormTest, WithoutAProviderTheCheckSettlesWithoutAsking) {
    start(Platform::Linux, {"Bob"});
    core->checkTouchIDAvailability();
    EXPECT_TRUE(core->touchIDChecked());
    EXPECT_FALSE(core->isTouchIDEnabled());
    EXPECT_EQ(password(), "Bob-pw");
    EXPECT_FALSE(core->tryTouchIDLogin("Bob"));
}

// ---- Autofill ----

namespace {

struct Step {
    const char* typed;
    const char* passwordBefore;  // the player edits the password first
    // The expected password after typing.
    const char* password;
    // The expected Save Login tick after typing.
    bool ticked;
    const char* autofilled;  // nullptr: none
};

}  // namespace

TEST_F(FormTest, AutofillFollowsTheAccountInTheField) {
    // Four logins are saved, and Bob, given last, is shown and filled in.
    start(Platform::Linux, {"carol", "alice@test", "Jörg", "Bob"});
    ASSERT_EQ(password(), "Bob-pw");
    // The steps run in order, and each builds on the state the one before left behind. After
    // "edited" is typed, "Bob@te" still points at Bob, so the edit is kept. "Bobx" then leaves
    // Bob, and the field is cleared even though it was edited. After "@" nothing is autofilled, so
    // the hand-typed "mine" survives an unsaved name. Typing "Bob" replaces it with "Bob-pw".
    const std::vector<Step> steps = {
        {"bob", nullptr, "Bob-pw", true, "Bob"},         // another case, same account
        {"Bob@te", "edited", "edited", true, "Bob"},     // a selector being typed
        {" BOB@test ", nullptr, "edited", true, "Bob"},  // blanks and a whole selector
        {"Bob@", nullptr, "edited", true, "Bob"},
        {"Bobx", nullptr, "", false, nullptr},  // left the saved account
        {"carol", nullptr, "carol-pw", true, "carol"},
        {"alice@dev", nullptr, "alice-pw", true, "alice"},  // saved as "alice"
        {"Add another account…", nullptr, "alice-pw", true, "alice"},
        {"JÖRG", nullptr, "Jörg-pw", true, "Jörg"},
        {"@", nullptr, "", false, nullptr},
        {"typed-by-hand", "mine", "mine", false, nullptr},  // nothing filled: nothing cleared
        {"bob@example.com", nullptr, "mine", false, nullptr},
        {"Bob", "mine", "Bob-pw", true, "Bob"},
        {"", nullptr, "", false, nullptr},
    };
    for (const Step& step : steps) {
        // Each failure message names the text that was typed.
        SCOPED_TRACE(step.typed);
        // Setting the field before typing plays the player editing the password first.
        if (step.passwordBefore)
            form()->password_input()->setText(step.passwordBefore);
        // The literals are UTF-8, such as "Jörg", so they are converted with fromUtf8 rather than
        // as Latin-1.
        type(QString::fromUtf8(step.typed));
        EXPECT_EQ(password(), QString::fromUtf8(step.password));
        EXPECT_EQ(ticked(), step.ticked);
        EXPECT_EQ(core->autofilledAccount(),
                  step.autofilled ? std::optional<QString>(QString::fromUtf8(step.autofilled))
                                  : std::nullopt);
    }
}

// With unlocking on, no name typed here ever puts a password in the field, whether it is saved or
// not.
TEST_F(FormTest, WithUnlockingOnNoSavedPasswordEverReachesTheField) {
    start(Platform::Windows, {"carol", "Bob"});
    for (const char* typed : {"carol", "Bob", "bob@test", "nobody", "Bob"}) {
        type(typed);
        EXPECT_EQ(password(), "") << typed;
    }
    // After a saved name the field looks locked; after an unsaved name it is a plain password
    // field again.
    EXPECT_EQ(form()->password_input()->placeholderText(), LOCKED);
    type("nobody");
    EXPECT_EQ(form()->password_input()->placeholderText(), "Password");
    EXPECT_EQ(form()->password_input()->toolTip(), "");
    // Not one read reached the store, so no password was even fetched for the form.
    EXPECT_TRUE(store->callsOf(FakeCredentialStore::Op::Read).empty());
}

// ---- Switching unlocking on and off ----

namespace {

struct SwitchCase {
    const char* name;
    std::optional<bool> answer;  // none: a login prompt is open already
    // Whether unlocking should end up off.
    bool switchedOff;
};

using SwitchOffTable = FormTable<SwitchCase>;

}  // namespace

TEST_P(SwitchOffTable, UnlockingGoesOffOnlyWithTheOwnersYes) {
    const SwitchCase& c = GetParam();
    start(Platform::Windows, {"Bob"});
    // Playing with an unlock waits for a patch run to end (see the Play-waits test), so this run
    // is settled first. Otherwise the prompt in the open-prompt case would not open.
    settlePatchRun();
    // The check has to settle first, or Play would only answer that it is still checking.
    core->checkTouchIDAvailability();
    QAction* action = core->makeUnlockAction(core->gui()->mainFrame());
    QSignalSpy toggled(action, &QAction::toggled);
    // For the open-prompt case, a login prompt is opened first and held by the provider.
    if (!c.answer) {
        ASSERT_TRUE(core->tryTouchIDLogin("Bob"));
    }
    // The number of prompts asked so far, so that any prompt the click itself opens can be told
    // apart.
    const int promptsBefore = static_cast<int>(provider->reasons().size());

    action->setChecked(false);  // the player's click
    // With no prompt open, the untick asks the owner first. With a prompt already open, no new one
    // is asked and the untick is undone.
    if (c.answer) {
        ASSERT_EQ(provider->reasons().size(), promptsBefore + 1);
        EXPECT_EQ(provider->reasons().back(), "Turn off unlocking for Velmora saved logins");
        // Nothing changes before the answer.
        EXPECT_EQ(password(), "");
        EXPECT_TRUE(core->isTouchIDEnabled());
        // Answers the held prompt with the case's yes or no.
        ASSERT_TRUE(provider->finishHeld(*c.answer));
    } else {
        EXPECT_EQ(provider->reasons().size(), promptsBefore);
    }

    // After a no or a busy prompt, the action is ticked again. A toggled count of one shows that
    // the re-tick goes out without a signal.
    EXPECT_EQ(action->isChecked(), !c.switchedOff);
    EXPECT_EQ(toggled.count(), 1);  // the click alone
    EXPECT_EQ(core->isTouchIDEnabled(), !c.switchedOff);
    // The setting is written only when unlocking really goes off.
    EXPECT_EQ(core->settings().contains("touchIDEnabled"), c.switchedOff);
    EXPECT_EQ(password(), c.switchedOff ? "Bob-pw" : "");
    EXPECT_EQ(form()->password_input()->placeholderText(), c.switchedOff ? "Password" : LOCKED);

    if (!c.answer) {
        // The open login prompt still answers its login.
        std::vector<QString> logins;
        // Records the name of every login the unlock posts.
        core->setUnlockLoginObserverForTesting(
            [&](const QString& username, const QString&) { logins.push_back(username); });
        ASSERT_TRUE(provider->finishHeld(true));
        EXPECT_EQ(logins, std::vector<QString>{"Bob"});
    }
    if (c.switchedOff) {
        // Switching back on needs no prompt and empties the field again.
        action->setChecked(true);
        // The count is one above the start only because of the switch-off prompt: switching back
        // on asks nothing.
        EXPECT_EQ(provider->reasons().size(), promptsBefore + 1);
        EXPECT_TRUE(core->settings().value("touchIDEnabled").toBool());
        EXPECT_EQ(password(), "");
    }
}

// A yes switches off; a no and an already-open prompt both leave unlocking on.
INSTANTIATE_TEST_SUITE_P(Answers, SwitchOffTable,
                         ::testing::Values(SwitchCase{"yes", true, true},
                                           SwitchCase{"no", false, false},
                                           SwitchCase{"another prompt open", std::nullopt, false}),
                         CaseName());

// On a Mac the action reads "Saved Login" and the prompt reason begins in lower case.
TEST_F(FormTest, OnAMacTheSwitchOffReasonStartsInLowerCase) {
    start(Platform::Mac, {"Bob"});
    core->checkTouchIDAvailability();
    QAction* action = core->makeUnlockAction(core->gui()->mainFrame());
    EXPECT_EQ(action->text(), "Use Touch ID for Saved Login");
    action->setChecked(false);
    // The untick asked exactly one prompt, with this reason.
    EXPECT_EQ(provider->reasons(), QStringList{"turn off unlocking for Velmora saved logins"});
}

// ---- The store-full rule ----

TEST_F(FormTest, AFullStoreBlocksSavingANewNameAndGivesTheStatusBack) {
    // Five saved logins, the most there can be according to the messages below. Bob is shown.
    start(Platform::Linux, {"a1", "a2", "a3", "a4", "Bob"});
    const QString fullText =
        "Can't save more than 5 logins: forget one in the list to save this one.";
    const QString fullTip =
        "5 logins are saved already, the most there can be. Forget one "
        "(right-click it in the list) to save this one.";
    // The status is set beforehand, so the test can see it come back once the block ends.
    core->changeUpdateText("Server is up.");
    // Expected to stay at zero through every change below, so none of the core's changes to the
    // box go out as stateChanged.
    QSignalSpy clicks(form()->rememberMe(), &QCheckBox::stateChanged);

    // A new name while the store is full: the box is greyed and unticked, and the tooltip and
    // status explain why.
    type("frank");
    EXPECT_FALSE(form()->rememberMe()->isEnabled());
    EXPECT_FALSE(ticked());
    EXPECT_EQ(form()->rememberMe()->toolTip(), fullTip);
    EXPECT_EQ(status(), fullText);
    type("franky");  // still blocked: nothing is written again
    EXPECT_EQ(status(), fullText);

    // "bob" is saved Bob in another case, so the block lifts. The status goes back to what it said
    // before the block.
    type("bob");
    EXPECT_TRUE(form()->rememberMe()->isEnabled());
    EXPECT_TRUE(ticked());
    EXPECT_EQ(form()->rememberMe()->toolTip(), "");
    EXPECT_EQ(status(), "Server is up.");

    // Another text has replaced the message meanwhile: it stays.
    type("frank");
    core->changeUpdateText("Update finished.");
    type("Bob");
    EXPECT_EQ(status(), "Update finished.");

    // An empty name is never blocked.
    type("");
    EXPECT_TRUE(form()->rememberMe()->isEnabled());
    EXPECT_EQ(clicks.count(), 0);
}

// Forgetting a login makes room, so an unsaved name typed earlier can be saved again.
TEST_F(FormTest, ForgettingOneLoginReleasesTheBlockAtOnce) {
    start(Platform::Linux, {"a1", "a2", "a3", "a4", "Bob"});
    core->changeUpdateText("Server is up.");
    type("frank");
    ASSERT_FALSE(form()->rememberMe()->isEnabled());

    // Emitted as the list's right-click forget would emit it.
    emit box()->forgetRequested("a2");
    EXPECT_TRUE(form()->rememberMe()->isEnabled());
    // The box comes back enabled but unticked, because the name in the field is still not saved.
    EXPECT_FALSE(ticked());
    EXPECT_EQ(form()->rememberMe()->toolTip(), "");
    EXPECT_EQ(status(), "Server is up.");
    // The list shows the newest login first, with a2 gone.
    EXPECT_EQ(box()->accounts(), (QStringList{"Bob", "a4", "a3", "a1"}));
    EXPECT_EQ(box()->currentText(), "frank");
}

// ---- Add-account mode ----

TEST_F(FormTest, AddAnotherAccountAndEscBackToTheSavedOne) {
    start(Platform::Linux, {"carol", "Bob"});
    core->changeUpdateText("Server is up.");
    // The drop-down's own road: the add row chosen, then emptied 0 ms later.
    const int addRow = box()->findText(launcher::gui::ADD_ACCOUNT_TEXT);
    // The add row has to be in the drop-down.
    ASSERT_GE(addRow, 0);
    // addAccountRequested carries the account shown before the add row was picked, here "Bob".
    QSignalSpy requested(box(), &launcher::gui::AccountComboBox::addAccountRequested);
    // Showing the popup, setting the index, emitting activated and hiding the popup follows the
    // order of a real pick. The wait below covers the emptying that happens 0 ms later.
    box()->showPopup();
    box()->setCurrentIndex(addRow);
    emit box()->activated(addRow);
    box()->hidePopup();
    ASSERT_TRUE(launcher::test::waitForSignals(requested));
    EXPECT_EQ(requested.at(0).at(0).toString(), "Bob");

    // Add mode: an empty name and password, Save Login ticked, and the Esc hint in the status.
    EXPECT_TRUE(core->addingAccount());
    EXPECT_EQ(box()->currentText(), "");
    EXPECT_EQ(password(), "");
    EXPECT_TRUE(ticked());
    EXPECT_EQ(status(), "Log in to save another account (Esc to go back).");

    // Esc brings back Bob, his password and the status from before the add mode.
    QTest::keyClick(box(), Qt::Key_Escape);
    EXPECT_FALSE(core->addingAccount());
    EXPECT_EQ(box()->currentText(), "Bob");
    EXPECT_EQ(password(), "Bob-pw");
    EXPECT_TRUE(ticked());
    EXPECT_EQ(status(), "Server is up.");

    // A second Esc, with no add mode left, changes neither the status set since nor the name.
    core->changeUpdateText("Later.");
    QTest::keyClick(box(), Qt::Key_Escape);
    EXPECT_EQ(status(), "Later.");
    EXPECT_EQ(box()->currentText(), "Bob");
}

namespace {
using AddFromUnsaved = FormTable<const char*>;
}  // namespace

// The parameter is the name in the field when add mode starts: empty or unsaved.
TEST_P(AddFromUnsaved, EscEndsWithAnEmptyForm) {
    {
        const char* before = GetParam();
        start(Platform::Windows, {"Bob"});
        type(before);
        form()->password_input()->setText("typed");
        core->changeUpdateText("Server is up.");
        // Enters add mode directly, with the name that was shown.
        core->handleAddAccount(before);
        EXPECT_EQ(password(), "");
        EXPECT_TRUE(ticked());

        // Esc goes back to an empty, unticked form. It does not restore the unsaved name, and the
        // password typed earlier is not kept.
        QTest::keyClick(box(), Qt::Key_Escape);
        EXPECT_EQ(box()->currentText(), "");
        EXPECT_EQ(password(), "");
        EXPECT_FALSE(ticked());
        EXPECT_EQ(status(), "Server is up.");
    }
}

INSTANTIATE_TEST_SUITE_P(EmptyOrTyped, AddFromUnsaved, ::testing::Values("", "stranger"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return *info.param ? "Typed" : "Empty";
                         });

// Picking a saved account while adding ends add mode and fills that account's password in.
TEST_F(FormTest, PickingASavedAccountEndsTheAddMode) {
    start(Platform::Linux, {"carol", "Bob"});
    core->changeUpdateText("Server is up.");
    core->handleAddAccount("Bob");
    type("carol");
    EXPECT_FALSE(core->addingAccount());
    EXPECT_EQ(password(), "carol-pw");
    QTest::keyClick(box(), Qt::Key_Escape);  // nothing to go back to
    EXPECT_EQ(box()->currentText(), "carol");
    // The add-mode status is not taken back when a saved account is picked.
    EXPECT_EQ(status(), "Log in to save another account (Esc to go back).");
}

// ---- Forgetting ----

TEST_F(FormTest, ForgettingTheShownAccountClearsTheFormAnotherLeavesIt) {
    LogRecorder log;
    start(Platform::Linux, {"carol", "Bob"});
    // Drops start-up lines so only the forgets are counted.
    log.clear();

    // Forgetting an account that is not shown leaves the form showing Bob.
    emit box()->forgetRequested("carol");
    EXPECT_EQ(password(), "Bob-pw");
    EXPECT_TRUE(ticked());
    EXPECT_EQ(box()->accounts(), QStringList{"Bob"});
    EXPECT_EQ(box()->currentText(), "Bob");

    // Another spelling of the shown account forgets it too.
    emit box()->forgetRequested("BOB@test");
    // The shown account is gone: the password is cleared, the box is unticked and autofill is
    // reset. The typed name stays in the field.
    EXPECT_EQ(password(), "");
    EXPECT_FALSE(ticked());
    EXPECT_EQ(core->autofilledAccount(), std::nullopt);
    EXPECT_TRUE(box()->accounts().isEmpty());
    EXPECT_EQ(box()->currentText(), "Bob");
    EXPECT_EQ(store->size(), 0u);
    // Each forget writes one line.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Forgot a saved login.", "Forgot a saved login."}));
}

TEST_F(FormTest, UntickingSaveLoginForgetsOnlyThatLogin) {
    start(Platform::Linux, {"carol", "Bob"});
    QCheckBox* remember = form()->rememberMe();

    // A player's untick forgets the shown login, both its list entry and its stored password.
    remember->click();  // untick: Bob is forgotten
    EXPECT_EQ(box()->accounts(), QStringList{"carol"});
    EXPECT_EQ(store->get(SERVICE, "carol"), "carol-pw");
    EXPECT_EQ(store->get(SERVICE, "Bob"), std::nullopt);
    EXPECT_EQ(password(), "");

    // Ticking again saves nothing until a login is saved.
    remember->click();  // tick: nothing at once
    EXPECT_EQ(box()->accounts(), QStringList{"carol"});
    type("stranger");
    ASSERT_TRUE(remember->isChecked());
    // Unticking while an unsaved name is shown has nothing to forget.
    remember->click();  // an unsaved name: nothing to forget
    EXPECT_EQ(box()->accounts(), QStringList{"carol"});
}

// A password that the store keeps is no forgotten login, whether the
// player unticked the box or forgot it in the list: the status line says
// so, the login stays listed with its password and the log tells it.
TEST_F(FormTest, AForgetThatLeavesThePasswordSaysSoAndKeepsTheLogin) {
    // 300 characters, far beyond the 200 bytes that an outside value keeps.
    const QString longName = QString(300, QLatin1Char('z'));
    start(Platform::Linux, {longName, "carol", "Bob"});
    // The hook is set after start, so seeding writes go through and only later removals fail.
    store->failure = [](const FakeCredentialStore::Call& call) -> std::optional<std::string> {
        if (call.op == FakeCredentialStore::Op::Remove)
            return "refused";
        return std::nullopt;
    };
    // The status expected when a name's password could not be removed.
    const auto stays = [](const QString& name) {
        return "Could not remove the saved password of " + name +
               " from the system's password store; that login stays saved.";
    };
    LogRecorder log;

    // When the removal fails, the untick also leaves Bob's password filled in.
    form()->rememberMe()->click();  // untick
    EXPECT_EQ(status(), stays("Bob"));
    EXPECT_EQ(password(), "Bob-pw");
    emit box()->forgetRequested("carol");
    EXPECT_EQ(status(), stays("carol"));
    // Like every outside value, a long name is shortened, here as far as
    // the status line needs.
    emit box()->forgetRequested(longName);
    // Same fitting check as the parameterized cases below.
    launcher::test::expectNameFitted(*form()->updatesLabel(), QString(), longName);

    EXPECT_EQ(box()->accounts(), (QStringList{"Bob", "carol", longName}));
    EXPECT_EQ(store->get(SERVICE, "Bob"), "Bob-pw");
    EXPECT_EQ(store->get(SERVICE, "carol"), "carol-pw");
    const std::string told =
        ":LauncherCore: A saved login stays saved: its password could not be removed from the "
        "system's password store.";
    const std::vector<std::string> lines = log.lines();
    // One line each for the untick, carol and the long name.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 3) << log.text();
    EXPECT_EQ(log.text().find("Forgot a saved login."), std::string::npos) << log.text();
}

namespace {
// name becomes the test's suffix; user is the saved account.
struct NameCase {
    const char* name;
    QString user;
};
using StayedName = FormTable<NameCase>;
}  // namespace

// The name in what a forget could not do is cut where the text would not
// fit the status line whole, and only the name.
TEST_P(StayedName, IsShortenedUntilTheTextFitsTheStatusLine) {
    const QString name = GetParam().user;
    // The name given last is the one shown.
    start(Platform::Linux, {"carol", name});
    store->failure = [](const FakeCredentialStore::Call& call) -> std::optional<std::string> {
        if (call.op == FakeCredentialStore::Op::Remove)
            return "refused";
        return std::nullopt;
    };

    emit box()->forgetRequested(name);
    launcher::test::expectNameFitted(*form()->updatesLabel(), QString(), name);
    EXPECT_EQ(box()->accounts(), (QStringList{name, "carol"}));
}

// Byte counts in UTF-8: the 60 one-byte letters come to 60 bytes. The 4-byte character, which is a
// surrogate pair in a QString, times 50 makes 200 bytes. The sequence of 1, 2, 3 and 4 byte
// characters is 10 bytes, times 20 makes 200 bytes.
INSTANTIATE_TEST_SUITE_P(
    LongNames, StayedName,
    ::testing::Values(
        // Under the 200 bytes that an outside value keeps.
        NameCase{"WideLetters", QString(60, QLatin1Char('W'))},
        // 200 bytes.
        NameCase{"SurrogatePairs", QString::fromUtf8("\U0001D504").repeated(50)},
        NameCase{"OneToFourBytes", QString::fromUtf8("R\u00e9\u20ac\U0001D504").repeated(20)}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// A forget whose list cannot be written takes the password out, and the
// log says that the list still names the login: no forgotten login.
TEST_F(FormTest, AForgetWhoseListCannotBeWrittenSaysTheListStillNamesIt) {
    start(Platform::Linux, {"carol", "Bob"});
    // The settings file has to sit directly in home, or making home read-only would not stop it
    // from being written.
    const std::string file = core->settings().fileName().toStdString();
    ASSERT_EQ(std::filesystem::path(file).parent_path(), home.path());
    const launcher::test::ReadOnlyFolder readOnly(home.path());
    // An empty error means home really is read-only now.
    ASSERT_EQ(readOnly.error(), "");
    LogRecorder log;

    // The password is removed, but the list keeps carol, and both log lines say so.
    emit box()->forgetRequested("carol");
    EXPECT_EQ(store->get(SERVICE, "carol"), std::nullopt);
    EXPECT_EQ(store->get(SERVICE, "Bob"), "Bob-pw");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  ":SavedLogins: Could not forget the login: the list of saved logins could not "
                  "be written to " +
                      file,
                  ":LauncherCore: Forgot a saved login's password; the list of saved logins "
                  "still names it, as it could not be written."}));
}

// ---- The unlock login ----

namespace {

struct RefusalCase {
    const char* name;
    Platform platform;
    std::optional<bool> unlockSetting;
    // Whether Save Login is unticked before Play.
    bool untick;
    const char* username;
};

using UnlockRefusals = FormTable<RefusalCase>;

}  // namespace

TEST_P(UnlockRefusals, PlayAsksForThePassword) {
    const RefusalCase& c = GetParam();
    // unlockSetting false switches unlocking off in the stored setting.
    start(c.platform, {"Bob"}, c.unlockSetting);
    // Before the patch test: a refusal answers although a patch run would
    // make Play wait.
    core->checkTouchIDAvailability();
    if (c.untick)
        core->setRememberMeChecked(false);
    core->changeUpdateText("Server is up.");
    // false: Play goes the password way, the status is untouched and no prompt is asked.
    EXPECT_FALSE(core->tryTouchIDLogin(c.username));
    EXPECT_EQ(status(), "Server is up.");
    // The Linux case has no provider, so its prompts are not checked.
    if (provider) {
        EXPECT_TRUE(provider->reasons().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Each, UnlockRefusals,
    ::testing::Values(RefusalCase{"switched off", Platform::Windows, false, false, "Bob"},
                      RefusalCase{"no provider", Platform::Linux, true, false, "Bob"},
                      RefusalCase{"Save Login unticked", Platform::Windows, {}, true, "Bob"},
                      RefusalCase{"not saved", Platform::Mac, {}, false, "Bobby"},
                      RefusalCase{"an e-mail address", Platform::Mac, {}, false, "Bob@mail.test"}),
    CaseName());

// true here means Play was handled, though only with a message. Before a patch run ends Play waits
// for it; after that, it waits for the availability check, and no prompt is asked in either case.
TEST_F(FormTest, PlayWaitsForThePatchRunAndForTheAvailabilityCheck) {
    start(Platform::Windows, {"Bob"});
    // No patch run has ended yet.
    EXPECT_TRUE(core->tryTouchIDLogin("Bob"));
    EXPECT_EQ(status(), "Please wait for the update to finish.");

    settlePatchRun();
    EXPECT_TRUE(core->tryTouchIDLogin("Bob"));
    EXPECT_EQ(status(), "Checking Windows Hello... try again in a moment.");
    EXPECT_TRUE(provider->reasons().isEmpty());
}

TEST_F(FormTest, OnAMacTheCheckNamesTouchID) {
    start(Platform::Mac, {"Bob"});
    settlePatchRun();
    EXPECT_TRUE(core->tryTouchIDLogin("Bob"));
    EXPECT_EQ(status(), "Checking Touch ID... try again in a moment.");
}

// A blocked launcher update, with unlocking available.
TEST_F(FormTest, ABlockedLauncherUpdateIsCheckedAgainBeforeAnyPatchTest) {
    LogRecorder log;
    start(Platform::Windows, {"Bob"});
    core->checkTouchIDAvailability();
    core->setLauncherUpdateBlockedForTesting(true);
    core->changeUpdateText("Update failed.");
    // The patch state still says running: the update comes first.
    ASSERT_EQ(core->patchState(), launcher::PATCH_RUNNING);
    // Play reruns the self-update check first. In this build that clears the block and logs one
    // line, and the patch state never brings up the wait message.
    EXPECT_TRUE(core->tryTouchIDLogin("Bob"));
    EXPECT_NE(status(), "Please wait for the update to finish.");
    // The check ran again: it clears the blocked state.
    EXPECT_FALSE(core->launcherUpdateBlocked());
    EXPECT_EQ(log.linesStartingWith(":LauncherCore: Launcher self-update"),
              std::vector<std::string>{
                  ":LauncherCore: Launcher self-update not available in this build"});
    EXPECT_TRUE(provider->reasons().isEmpty());
}

namespace {

struct UnlockCase {
    const char* name;
    Platform platform;
    bool biometrics;
    // The spelling typed in the field, which may carry blanks, a selector or another case.
    const char* typed;
    // The spelling the login was saved under.
    const char* saved;
    const char* statusWhileOpen;
    // The prompt reason, which names the saved spelling.
    const char* reason;
};

using UnlockSuccess = FormTable<UnlockCase>;

}  // namespace

TEST_P(UnlockSuccess, TheTypedNameIsPostedWithTheSavedPassword) {
    const UnlockCase& c = GetParam();
    start(c.platform, {"carol", c.saved});
    settlePatchRun();
    // On a Mac, a sensor chooses the Touch ID wording over the Mac password wording.
    provider->setBiometrics(c.biometrics);
    core->checkTouchIDAvailability();
    // Unlocking is on, so typing leaves the field empty.
    type(c.typed);
    ASSERT_EQ(password(), "");
    std::vector<std::pair<QString, QString>> logins;
    core->setUnlockLoginObserverForTesting(
        [&](const QString& username, const QString& pw) { logins.emplace_back(username, pw); });

    ASSERT_TRUE(core->tryTouchIDLogin(QString::fromUtf8(c.typed).trimmed()));
    EXPECT_EQ(status(), c.statusWhileOpen);
    EXPECT_EQ(provider->reasons(), QStringList{QString::fromUtf8(c.reason)});
    EXPECT_TRUE(logins.empty());

    // A yes posts the trimmed typed name with the saved password and fills the field. Autofill
    // then points at the saved spelling, so "bob@test" logs in as Bob's saved "Bob".
    ASSERT_TRUE(provider->finishHeld(true));
    const QString saved = QString::fromUtf8(c.saved);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].first, QString::fromUtf8(c.typed).trimmed());
    EXPECT_EQ(logins[0].second, passwordOf(saved));
    EXPECT_EQ(password(), passwordOf(saved));
    EXPECT_EQ(core->autofilledAccount(), saved);
    // A later answer with nothing pending fills nothing in.
    form()->password_input()->clear();
    core->handleTouchIDResult(true);
    EXPECT_EQ(status(), "Login changed. Press Play to try again.");
    EXPECT_EQ(password(), "");
    EXPECT_EQ(logins.size(), 1u);
}

// On Windows the reason begins with a capital, on a Mac in lower case. Each reason uses the saved
// spelling.
INSTANTIATE_TEST_SUITE_P(
    Each, UnlockSuccess,
    ::testing::Values(UnlockCase{"Windows", Platform::Windows, false, "Bob", "bob",
                                 "Use Windows Hello to log in...", "Log in to Velmora as bob"},
                      UnlockCase{"Touch ID", Platform::Mac, true, " bob@test ", "Bob",
                                 "Use Touch ID to log in...", "log in to Velmora as Bob"},
                      UnlockCase{"Mac password", Platform::Mac, false, "JÖRG", "Jörg",
                                 "Use your Mac password to log in...",
                                 "log in to Velmora as Jörg"}),
    CaseName());

namespace {

struct FailureCase {
    const char* name;
    // The provider's answer.
    bool verified;
    const char* retype;  // the username changed while the prompt was open
    // Removes Bob's password while the prompt is open.
    bool passwordGone;
    // Makes every store call fail from then on.
    bool storeFails;
    const char* status;
};

using UnlockFailures = FormTable<FailureCase>;

}  // namespace

TEST_P(UnlockFailures, NothingIsPostedAndTheFieldStaysEmpty) {
    const FailureCase& c = GetParam();
    LogRecorder log;
    start(Platform::Windows, {"carol", "Bob"});
    settlePatchRun();
    core->checkTouchIDAvailability();
    bool posted = false;
    core->setUnlockLoginObserverForTesting([&](const QString&, const QString&) { posted = true; });
    ASSERT_TRUE(core->tryTouchIDLogin("Bob"));
    if (c.retype)
        type(c.retype);
    if (c.passwordGone) {
        // No error comes back, so the password really is gone before the answer.
        ASSERT_FALSE(store->remove(SERVICE, "Bob").has_value());
    }
    if (c.storeFails)
        store->failure = [](const FakeCredentialStore::Call&) -> std::optional<std::string> {
            return "the keyring is locked";
        };

    ASSERT_TRUE(provider->finishHeld(c.verified));
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(posted);
    EXPECT_EQ(password(), "");
    // The saved login itself stays.
    EXPECT_EQ(core->savedLogins().accounts(), (QStringList{"Bob", "carol"}));
    // Only the unreadable store writes a ":SavedLogins:" line.
    EXPECT_EQ(log.linesStartingWith(":SavedLogins:").size(), c.storeFails ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Each, UnlockFailures,
    ::testing::Values(FailureCase{"cancelled", false, nullptr, false, false,
                                  "Unlock cancelled. Type yer password to log in."},
                      FailureCase{"username changed", true, "carol", false, false,
                                  "Login changed. Press Play to try again."},
                      FailureCase{"same account, other spelling", true, "bob", false, false,
                                  "Login changed. Press Play to try again."},
                      FailureCase{"password gone", true, nullptr, true, false,
                                  "No saved login found. Enter yer password to log in."},
                      FailureCase{"store unreadable", true, nullptr, false, true,
                                  "No saved login found. Enter yer password to log in."}),
    CaseName());

// With nothing pending, a no reads as a cancel and a yes as a changed login; neither posts
// anything.
TEST_F(FormTest, AnswersWithNoUnlockPending) {
    start(Platform::Windows, {"Bob"});
    bool posted = false;
    core->setUnlockLoginObserverForTesting([&](const QString&, const QString&) { posted = true; });
    core->handleTouchIDResult(false);
    EXPECT_EQ(status(), "Unlock cancelled. Type yer password to log in.");
    core->handleTouchIDResult(true);
    EXPECT_EQ(status(), "Login changed. Press Play to try again.");
    EXPECT_FALSE(posted);
    EXPECT_EQ(password(), "");
}

// A second Play replaces the pending login. Both prompts are asked, and only carol is posted.
TEST_F(FormTest, ASecondPlayWhileThePromptIsOpenTakesItsPlace) {
    start(Platform::Windows, {"carol", "Bob"});
    settlePatchRun();
    core->checkTouchIDAvailability();
    std::vector<QString> logins;
    core->setUnlockLoginObserverForTesting(
        [&](const QString& username, const QString&) { logins.push_back(username); });
    ASSERT_TRUE(core->tryTouchIDLogin("Bob"));
    type("carol");
    ASSERT_TRUE(core->tryTouchIDLogin("carol"));
    EXPECT_EQ(provider->reasons(),
              (QStringList{"Log in to Velmora as Bob", "Log in to Velmora as carol"}));
    ASSERT_TRUE(provider->finishHeld(true));
    EXPECT_EQ(logins, std::vector<QString>{"carol"});
    // The second answer finds nothing pending.
    ASSERT_TRUE(provider->finishHeld(true));
    EXPECT_EQ(logins.size(), 1u);
    EXPECT_EQ(status(), "Login changed. Press Play to try again.");
}

// While the switch-off prompt is open, Play is handled but asks nothing and leaves the status as
// it was.
TEST_F(FormTest, PlayWhileTheSwitchOffPromptIsOpenLogsNobodyIn) {
    start(Platform::Windows, {"Bob"});
    settlePatchRun();
    core->checkTouchIDAvailability();
    QAction* action = core->makeUnlockAction(core->gui()->mainFrame());
    bool posted = false;
    core->setUnlockLoginObserverForTesting([&](const QString&, const QString&) { posted = true; });
    core->changeUpdateText("Server is up.");

    action->setChecked(false);
    // The open prompt asks about the setting: Play waits for it.
    EXPECT_TRUE(core->tryTouchIDLogin("Bob"));
    EXPECT_EQ(provider->reasons().size(), 1);
    EXPECT_EQ(status(), "Server is up.");

    // The yes is for switching off: unlocking goes off, Bob's password is filled in and no one is
    // logged in.
    ASSERT_TRUE(provider->finishHeld(true));
    EXPECT_FALSE(posted);
    EXPECT_FALSE(core->isTouchIDEnabled());
    EXPECT_EQ(password(), "Bob-pw");
    EXPECT_EQ(status(), "Server is up.");
}

// Ticking again while the switch-off prompt is open wins: a later yes leaves unlocking on, and
// only the one prompt was asked.
TEST_F(FormTest, ATickPutBackWhileTheSwitchOffPromptIsOpenKeepsUnlockingOn) {
    start(Platform::Windows, {"Bob"});
    core->checkTouchIDAvailability();
    QAction* action = core->makeUnlockAction(core->gui()->mainFrame());
    action->setChecked(false);
    action->setChecked(true);
    ASSERT_TRUE(provider->finishHeld(true));
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(core->isTouchIDEnabled());
    EXPECT_EQ(password(), "");
    EXPECT_EQ(provider->reasons().size(), 1);
}
