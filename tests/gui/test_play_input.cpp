/*
 * Tests the login form and the dialogs the facade opens over the canvas. TestWindow supplies the
 * canvas and a fake core that records logins and unlock requests and returns a set unlock answer.
 * Enter-key cases check status texts, focus and what reaches the core, and submit cases show which
 * paths obey Play's state. Dialog calls block in their own modal loop, so whenModalOpens schedules
 * the inspecting and closing action before the call that opens the dialog, and the action runs
 * inside that loop. Message boxes, the update-ready note and the settings panel close the file.
 */
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/FittedLabel.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/gui/buttons/PlayButton.h"
#include "launcher/gui/buttons/TextButton.h"
#include "launcher/gui/dialogs/SettingsDialog.h"
#include "tests/gui/GuiTest.h"
#include "tests/gui/NamedCase.h"
#include "tests/gui/TestWindow.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>

#include <functional>

namespace launcher::test {
namespace {

using Login = FakeCore::Login;

// Runs `action` on the modal dialog of type Dialog once it is open; the
// caller then opens it.
template <typename Dialog>
void whenModalOpens(std::function<void(Dialog*)> action) {
    // The active modal widget cast to Dialog; null when nothing is modal or the modal widget has
    // another type.
    const auto open = [] { return qobject_cast<Dialog*>(QApplication::activeModalWidget()); };
    // Ready needs a dialog of this type that is also visible. open() is called again at action
    // time, so the action gets the dialog that is current then.
    whenReady([open] { return open() && open()->isVisible(); }, [open, action] { action(open()); });
}

// Finds the dialog's button box and clicks the given standard button. A failed ASSERT returns from
// this helper only, so the caller goes on.
void clickButton(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QAbstractButton* button = box->button(which);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The Enter handler's cases, each sent from a field other than the one that
// must hold the focus afterwards where there is one.
struct EnterCase {
    const char* name;
    const char* username;
    const char* password;
    // What the fake core answers when asked to unlock the username's saved login.
    bool unlockAnswer;
    const char* status;  // the status line afterwards
    const char* focus;   // "username", "password", or nullptr: where it was
    // The username the core must be asked to unlock, if any; `login` is the single login expected,
    // if any.
    std::optional<QString> unlockFor;
    std::optional<Login> login;
};

class EnterKey : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterKey, ChecksTheFormAndHandsItToTheCore) {
    const EnterCase c = GetParam();
    TestWindow t;
    t.show();
    t.core.unlockAnswer = c.unlockAnswer;
    gui::SubFrame* canvas = t.canvas();
    canvas->changeUpdateText("before");
    canvas->accountBox()->setEditText(QString::fromUtf8(c.username));
    canvas->password_input()->setText(QString::fromUtf8(c.password));
    const QString focus = QString::fromLatin1(c.focus);
    // Enter is sent from the field opposite the one expected to hold focus afterwards, so a focus
    // move is visible. A password case starts in the username field.
    QLineEdit* sender = focus == "password" ? canvas->username_input() : canvas->password_input();
    sender->setFocus();
    ASSERT_TRUE(waitUntil([&] { return sender->hasFocus(); }));

    typeKey(t.window(), Qt::Key_Return);

    EXPECT_EQ(canvas->updatesLabel()->text(), c.status);
    // A null `focus` means focus must stay where Enter was pressed.
    QLineEdit* focused = focus == "username"   ? canvas->username_input()
                         : focus == "password" ? canvas->password_input()
                                               : sender;
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_EQ(t.core.unlockRequests, c.unlockFor ? QStringList{*c.unlockFor} : QStringList{});
    EXPECT_EQ(t.core.logins, c.login ? std::vector<Login>{*c.login} : std::vector<Login>{});
    // Validation never clears or rewrites the password field.
    EXPECT_EQ(canvas->getPassword(), QString::fromUtf8(c.password)) << "the field keeps its text";
}

// Status texts for a missing username and password, a missing username, and a missing password.
constexpr const char* BOTH = "Ye need to enter a username and password.";
constexpr const char* USERNAME = "Ye need to enter a username.";
constexpr const char* PASSWORD = "Ye need to enter a password.";

// Blank-only fields count as missing. "   " with "" gives BOTH, but " " with "   " gives only
// USERNAME, since the password is non-empty as typed. With a username and no password the core is
// asked to unlock the trimmed name: a false answer gives PASSWORD and focus there, a true one
// leaves the status "before". Markup and entities travel literally.
INSTANTIATE_TEST_SUITE_P(
    Forms, EnterKey,
    ::testing::Values(
        EnterCase{"both_empty", "", "", false, BOTH, "username", {}, {}},
        EnterCase{"blank_username_empty_password", "   ", "", false, BOTH, "username", {}, {}},
        EnterCase{"no_username", "", "secret", false, USERNAME, "username", {}, {}},
        // The password is judged as typed first, then without its blanks.
        EnterCase{"blank_username_blank_password", " ", "   ", false, USERNAME, "username", {}, {}},
        EnterCase{
            "no_password_nothing_to_unlock", " bob ", "", false, PASSWORD, "password", "bob", {}},
        EnterCase{"blank_password_nothing_to_unlock",
                  "bob",
                  " \t ",
                  false,
                  PASSWORD,
                  "password",
                  "bob",
                  {}},
        EnterCase{"no_password_core_unlocks", "bob", "", true, "before", nullptr, "bob", {}},
        EnterCase{"login_trimmed_username_exact_password",
                  "  bob  ",
                  " pw \t",
                  false,
                  "before",
                  nullptr,
                  {},
                  Login{"bob", " pw \t", std::nullopt}},
        EnterCase{"login_literal_texts",
                  "a&<b>x</b>",
                  "&lt;",
                  false,
                  "before",
                  nullptr,
                  {},
                  Login{"a&<b>x</b>", "&lt;", std::nullopt}}),
    caseName);

// Every way of submitting, with a filled form.
struct SubmitCase {
    const char* name;
    bool playEnabled;
    std::function<void(TestWindow&)> submit;
    bool reachesCore;
};

class Submit : public ::testing::TestWithParam<SubmitCase> {};

TEST_P(Submit, ReachesTheCore) {
    const SubmitCase c = GetParam();
    TestWindow t;
    t.show();
    // Play is set before filling the form, so the submit path meets the row's state.
    t.gui.togglePlayButton(c.playEnabled);
    t.canvas()->accountBox()->setEditText("bob");
    t.canvas()->password_input()->setText("pw");
    c.submit(t);
    // The third member is the two-step code: none on a plain submit.
    const std::vector<Login> expected{{"bob", "pw", std::nullopt}};
    EXPECT_EQ(t.core.logins, c.reachesCore ? expected : std::vector<Login>{});
}

// Focuses the field, waits until it really has focus, then types the key to the window.
void enterIn(TestWindow& t, QLineEdit* field, Qt::Key key) {
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    typeKey(t.window(), key);
}
void enterInUsername(TestWindow& t) {
    // The Return key from the username field; the password helper below uses keypad Enter, so both
    // keys are covered.
    enterIn(t, t.canvas()->username_input(), Qt::Key_Return);
}
void enterInPassword(TestWindow& t) {
    enterIn(t, t.canvas()->password_input(), Qt::Key_Enter);
}
void unlockIcon(TestWindow& t) {
    // The unlock action is made visible first, so its tool button inside the password field exists
    // to be clicked.
    t.canvas()->unlockAction()->setVisible(true);
    auto* icon = t.canvas()->password_input()->findChild<QToolButton*>();
    ASSERT_NE(icon, nullptr);
    QTest::mouseClick(icon, Qt::LeftButton);
}
void playClick(TestWindow& t) {
    QTest::mouseClick(t.canvas()->playButton(), Qt::LeftButton);
}

// Only the Play button obeys its enabled state. Enter and the unlock icon submit even while Play
// is off.
INSTANTIATE_TEST_SUITE_P(
    Ways, Submit,
    ::testing::Values(SubmitCase{"enter_in_username", true, enterInUsername, true},
                      SubmitCase{"enter_in_password", true, enterInPassword, true},
                      SubmitCase{"unlock_icon", true, unlockIcon, true},
                      SubmitCase{"play", true, playClick, true},
                      SubmitCase{"play_disabled", false, playClick, false},
                      SubmitCase{"enter_while_play_disabled", false, enterInPassword, true},
                      SubmitCase{"unlock_icon_while_play_disabled", false, unlockIcon, true}),
    caseName);

// The two-step code prompt.
struct CodeCase {
    const char* name;
    const char* message;
    const char* typed;
    QDialogButtonBox::StandardButton button;
    const char* label;
    std::optional<QString> code;
};

class CodePrompt : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodePrompt, SendsATrimmedCodeBackOnlyOnOk) {
    const CodeCase c = GetParam();
    TestWindow t;
    t.show();
    // The status set before the prompt must still be there after it closes.
    t.canvas()->changeUpdateText("Enter yer code.");
    std::vector<Login> sent;
    // Scheduled before createInputDialog, which blocks in the dialog's loop until this action
    // clicks a button.
    whenModalOpens<QInputDialog>([&](QInputDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Two-Step Login");
        EXPECT_EQ(dialog->labelText(), c.label);
        auto* label = dialog->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        // Plain text, so markup in the message shows literally in the label.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(dialog->inputMode(), QInputDialog::TextInput);
        EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Normal);
        EXPECT_EQ(dialog->parentWidget(), t.canvas());
        QTest::keyClicks(dialog->findChild<QLineEdit*>(), QString::fromUtf8(c.typed));
        clickButton(dialog, c.button);
    });
    // An empty message leaves the title as the label text. The callback gets username, password
    // and the code, with the password kept exactly as given.
    t.gui.createInputDialog("Two-step code needed", QString::fromUtf8(c.message), "bob", " pw ",
                            [&](const QString& u, const QString& p, const QString& code) {
                                sent.push_back({u, p, code});
                            });
    std::vector<Login> expected;
    // Only Ok with a non-blank code sends anything: "  654321 " arrives as "654321", while "", "
    // " or Cancel send nothing.
    if (c.code)
        expected.push_back({"bob", " pw ", *c.code});
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(t.canvas()->updatesLabel()->text(), "Enter yer code.");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CodePrompt,
    ::testing::Values(
        CodeCase{"code", "Check yer authenticator.", "123456", QDialogButtonBox::Ok,
                 "Check yer authenticator.", "123456"},
        CodeCase{"code_with_blanks", "", "  654321 ", QDialogButtonBox::Ok, "Two-step code needed",
                 "654321"},
        CodeCase{"empty_code", "", "", QDialogButtonBox::Ok, "Two-step code needed", {}},
        CodeCase{"blank_code", "", "   ", QDialogButtonBox::Ok, "Two-step code needed", {}},
        CodeCase{"cancelled", "", "123456", QDialogButtonBox::Cancel, "Two-step code needed", {}},
        CodeCase{"markup_message", "<b>Code</b> &amp; <i>more</i>", "1", QDialogButtonBox::Ok,
                 "<b>Code</b> &amp; <i>more</i>", "1"}),
    caseName);

// Signals keep arriving while a dialog runs its own event loop.
class StatusWorker final : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
signals:
    void statusUpdate(const QString& text);
    void playButtonEnabled(bool enabled);

protected:
    // Runs on the worker thread and emits each signal once. The receivers live in the GUI thread,
    // so both are queued and only the dialog's event loop can deliver them.
    void run() override {
        emit statusUpdate("File 3 / 9");
        emit playButtonEnabled(false);
    }
};

TEST(CodePrompt, WorkerSignalsReachTheWindowUnderTheDialog) {
    TestWindow t;
    t.show();
    StatusWorker worker;
    QObject::connect(&worker, &StatusWorker::statusUpdate, &t.gui,
                     &gui::LauncherGUI::changeUpdateText);
    QObject::connect(&worker, &StatusWorker::playButtonEnabled, &t.gui,
                     &gui::LauncherGUI::togglePlayButton);
    bool sawStatus = false;
    bool sawPlayOff = false;
    whenModalOpens<QInputDialog>([&](QInputDialog* dialog) {
        // Started only once the dialog is open, so both signals arrive while createInputDialog is
        // blocked.
        worker.start();
        // Both signals, each queued to this thread: the second may come
        // after the first has shown.
        sawStatus = waitUntil([&] { return t.canvas()->updatesLabel()->text() == "File 3 / 9"; });
        sawPlayOff = waitUntil([&] { return t.canvas()->playButton()->isDisabled(); });
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    // The callback ignores its arguments, since Cancel sends nothing.
    t.gui.createInputDialog("Code", "", "bob", "pw", [](auto&, auto&, auto&) {});
    EXPECT_TRUE(sawStatus);
    EXPECT_TRUE(sawPlayOff);
    // The thread must have finished before the QThread object is destroyed at the end of the test.
    ASSERT_TRUE(worker.wait(60000));
    // Play was switched off under the dialog: a click starts no login.
    t.canvas()->accountBox()->setEditText("bob");
    t.canvas()->password_input()->setText("pw");
    QTest::mouseClick(t.canvas()->playButton(), Qt::LeftButton);
    EXPECT_TRUE(t.core.logins.empty());
}

// Every text is checked as plain text. Title, informative and detailed texts are passed as given,
// and a single Ok button is the default.
TEST(MessageBox, ShowsEveryTextAsPlainText) {
    TestWindow t;
    t.show();
    const QString message = "<b>Login</b> from a new place";
    const QString informative = "Check <i>yer</i> email &amp; verify.";
    const QString detailed = "<a href=\"x\">details</a>";
    bool checked = false;
    whenModalOpens<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->text(), message);
        EXPECT_EQ(box->informativeText(), informative);
        EXPECT_EQ(box->windowTitle(), "Wardex");
        EXPECT_EQ(box->detailedText(), detailed);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->parentWidget(), t.canvas());
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // The main and informative labels are found by their internal names and checked for plain
        // text one by one.
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            auto* label = box->findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        }
        // The detailed text sits in a QTextEdit and must hold the raw string, link markup
        // included.
        auto* details = box->findChild<QTextEdit*>();
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->toPlainText(), detailed);
        checked = true;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    t.gui.createMessageBox(message, informative, "Wardex", detailed);
    EXPECT_TRUE(checked);
}

TEST(MessageBox, TakesTheButtonsItIsGiven) {
    TestWindow t;
    t.show();
    whenModalOpens<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_TRUE(box->detailedText().isEmpty());
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    // Explicit buttons replace the default Ok, and an empty detailed text adds no details.
    t.gui.createMessageBox("m", "", "t", "", QMessageBox::Ok | QMessageBox::Cancel);
    // Once Cancel is clicked, no modal widget is left open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

struct UpdateReadyCase {
    const char* name;
    bool testEnvironment;
    int fontSize;  // that the two lines take
};

class UpdateReady : public ::testing::TestWithParam<UpdateReadyCase> {};

// The note goes on a line of its own where the label's line has no room;
// the label keeps its box and the server's version moves above its lines.
TEST_P(UpdateReady, NotesTheVersionOnTheLabel) {
    const UpdateReadyCase c = GetParam();
    TestWindow t(windowEnvironment(Platform::Linux, c.testEnvironment));
    gui::FittedLabel* label = t.canvas()->launcherVersionLabel();
    const QRect box = label->geometry();
    const QString before = label->text();
    // The note is added to the label's current text, after two spaces.
    t.canvas()->showLauncherUpdateReady("1.8.0");
    EXPECT_EQ(label->text(), before + "  (v1.8.0 on close)");
    // The label keeps its geometry; the text must fit inside the same box.
    EXPECT_EQ(label->geometry(), box);
    EXPECT_EQ(label->toolTip(),
              "Launcher v1.8.0 is downloaded and installs when you close the launcher.");
    // The pointer over the label reaches it, so that its tip can show.
    EXPECT_EQ(t.canvas()->childAt(label->geometry().center()), label);
    const QVector<QRectF> lines = label->lineRects();
    ASSERT_EQ(lines.size(), 2);
    // The font pixel size the label settles on so the text fits in two lines, given per case.
    EXPECT_EQ(label->fitted().font.pixelSize(), c.fontSize);
    for (const QRectF& line : lines)
        EXPECT_TRUE(withinEnds(*label, line)) << line.x() << " " << line.width();
    // The server's line stands above the launcher's first.
    const QRectF server = t.canvas()->gameserverVersionLabel()->geometry();
    // Compared in canvas coordinates: the label's y plus its first line's top.
    EXPECT_LT(server.center().y(), label->y() + lines.first().top());
    // The label is not reset first.
    t.canvas()->showLauncherUpdateReady("1.8.1");
    EXPECT_EQ(label->text(), before + "  (v1.8.0 on close)  (v1.8.1 on close)");
    for (const QRectF& line : label->lineRects())
        EXPECT_TRUE(withinEnds(*label, line));
}

INSTANTIATE_TEST_SUITE_P(Places, UpdateReady,
                         // The test domain, the version and the note take
                         // three lines of the label's own font.
                         ::testing::Values(UpdateReadyCase{"plain", false, 17},
                                           UpdateReadyCase{"test_environment", true, 12}),
                         caseName);

// Clicking the settings button opens a window-modal frameless panel on the canvas with one row per
// core action, and returns at once.
TEST(SettingsPanel, OpensWindowModalWithTheCoresActions) {
    TestWindow t;
    t.show();
    QAction beta("Beta updates");
    beta.setCheckable(true);
    QAction repair("Repair game files");
    // Set before the click, since the panel builds its rows from the core's actions when it opens.
    t.core.actions = {&beta, &repair};

    QTest::mouseClick(t.widget("settingsButton"), Qt::LeftButton);
    // The click has returned: the panel does not block.
    QPointer<gui::SettingsDialog> panel = t.canvas()->findChild<gui::SettingsDialog*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), t.canvas());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    // One row per action of the core: a box for the checkable one.
    auto* box = panel->findChild<gui::LauncherCheckBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Beta updates");
    // The non-checkable repair action becomes the single text button.
    EXPECT_EQ(panel->findChildren<gui::TextButton*>().size(), 1);
    // Clicking the box checks the core's own action, not a copy.
    box->click();
    EXPECT_TRUE(beta.isChecked());

    panel->close();
    // Polled, since the panel may be deleted later through the event loop.
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); })) << "deleted when closed";
}

}  // namespace
}  // namespace launcher::test

#include "test_play_input.moc"
