// The launcher core's side of the login form: saved logins filled in and
// cleared as the username changes, the unlock look of the password field,
// the "Save Login?" box and its store-full block, the add-account mode, and
// the unlock login that Play with a blank password starts.
#include "launcher/app/FittedValue.h"
#include "launcher/app/LauncherCore.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/AccountComboBox.h"
#include "launcher/gui/FittedLabel.h"
#include "launcher/gui/LauncherGUI.h"
#include "launcher/gui/MainFrame.h"
#include "launcher/gui/SubFrame.h"
#include "launcher/gui/buttons/LauncherCheckBox.h"
#include "launcher/play/PatchControl.h"
#include "launcher/text/Escape.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <string>

namespace launcher {

namespace {

const QString LOCKED_PLACEHOLDER = QStringLiteral("••••••••  Saved");
const QString PLAIN_PLACEHOLDER = QStringLiteral("Password");
const QString ADD_ACCOUNT_HINT = QStringLiteral("Log in to save another account (Esc to go back).");

QString storeFullStatus() {
    return QStringLiteral(
               "Can't save more than %1 logins: forget one in the list to save this one.")
        .arg(SavedLogins::MAX_ACCOUNTS);
}

QString storeFullTip() {
    return QStringLiteral(
               "%1 logins are saved already, the most there can be. Forget one (right-click it "
               "in the list) to save this one.")
        .arg(SavedLogins::MAX_ACCOUNTS);
}

QString loginNotSavedText(SavedLogins::SaveFailure failure) {
    switch (failure) {
        case SavedLogins::SaveFailure::NoStore:
            return QStringLiteral("Login not saved: no keyring is running to keep the password.");
        case SavedLogins::SaveFailure::StoreRefused:
            return QStringLiteral("Login not saved: the system's password store refused it.");
        case SavedLogins::SaveFailure::ListNotWritten:
            break;
    }
    return QStringLiteral("Login not saved: the launcher's settings could not be written.");
}

QString passwordStayedText(const QString& names) {
    return QStringLiteral(
               "Could not remove the saved password of %1 from the system's password "
               "store; that login stays saved.")
        .arg(names);
}

// Windows shows the reason as a sentence of its own; macOS puts it after
// "<app> is trying to", so there it starts in lower case.
QString promptReason(QString reason, Platform platform) {
    if (platform != Platform::Windows)
        reason[0] = reason[0].toLower();
    return reason;
}

}  // namespace

// ---- Saved-login glue of the login form ----

bool LauncherCore::isTouchIDEnabled() const {
    // Unlocking counts as on only while a provider is available; an unset setting reads as on, so
    // it needs no choice from the player once a provider is found.
    return m_touchIDAvailable && m_settings->value(settings_keys::TOUCH_ID_ENABLED, true).toBool();
}

// Connected to every unlock action's toggled signal. Switching on, or off with no provider, is
// stored at once; switching off while a provider can answer is stored only by _answerSwitchOff
// after the owner confirms.
void LauncherCore::setTouchIDEnabled(bool enabled) {
    // Switching unlocking off takes the owner's consent while a provider can
    // give it, as using a saved password does.
    if (!enabled && m_touchID && m_touchIDAvailable) {
        // A prompt is already open, for a login or an earlier switch-off: the untick is undone on
        // every action and nothing is stored.
        if (m_unlockRequest != UnlockRequest::None) {
            _setUnlockActionsChecked(true);
            return;
        }
        // Recorded before the prompt, so handleTouchIDResult routes the answer to _answerSwitchOff
        // and tryTouchIDLogin starts no login meanwhile.
        m_unlockRequest = UnlockRequest::SwitchOff;
        m_touchID->authenticate(
            promptReason(QStringLiteral("Turn off unlocking for %1 saved logins")
                             .arg(QString::fromLatin1(WINDOW_TITLE)),
                         m_options.platform));
        return;
    }
    m_settings->setValue(settings_keys::TOUCH_ID_ENABLED, enabled);
    // Brings the form in line with the new mode: with unlocking off the saved password is written
    // into the field, with it on the field is emptied.
    refillSavedPassword();
}

void LauncherCore::checkTouchIDAvailability() {
    const bool available = m_touchID && m_touchID->isAvailable();
    // Set even when no provider is found, so tryTouchIDLogin stops asking the player to wait.
    m_touchIDChecked = true;
    if (available && m_options.platform == Platform::Mac) {
        m_touchIDBiometric = m_touchID->hasBiometrics();
        // The name shown in the tooltip and status texts: without biometrics a Mac unlocks with
        // its password, giving "Use your Mac password to log in...".
        m_unlockName =
            m_touchIDBiometric ? QStringLiteral("Touch ID") : QStringLiteral("your Mac password");
        // Updated here even if availability is unchanged, since the unlock name may just have
        // changed.
        updatePasswordPlaceholder();
    }
    if (available == m_touchIDAvailable)
        return;
    m_touchIDAvailable = available;
    for (QAction* action : m_touchIDActions)
        action->setEnabled(available);
    // The stored setting keeps its value.
    _setUnlockActionsChecked(isTouchIDEnabled());
    // isTouchIDEnabled may have flipped with availability, so the autofilled password is redone.
    refillSavedPassword();
}

// Clears only a password that autofill put in and forgets which account that was, so
// handleAccountChanged treats the current name as new and fills it again under the current mode; a
// password typed for an unsaved name stays.
void LauncherCore::refillSavedPassword() {
    if (m_autofilledAccount) {
        m_gui->mainFrame()->subframe()->password_input()->clear();
        m_autofilledAccount.reset();
    }
    handleAccountChanged(m_gui->mainFrame()->subframe()->accountBox()->currentText());
    updatePasswordPlaceholder();
}

QAction* LauncherCore::makeUnlockAction(QObject* parent) {
    auto* action = new QAction(m_options.platform == Platform::Windows
                                   ? QStringLiteral("Use Windows Hello for Saved Logins")
                                   : QStringLiteral("Use Touch ID for Saved Login"),
                               parent);
    action->setCheckable(true);
    // Set before the connection, so that building the action stores nothing.
    action->setChecked(isTouchIDEnabled());
    action->setEnabled(m_touchIDAvailable);
    connect(action, &QAction::toggled, this, &LauncherCore::setTouchIDEnabled);
    // Every action made here is kept, so all menu copies are enabled and ticked together by
    // checkTouchIDAvailability and _setUnlockActionsChecked.
    m_touchIDActions.append(action);
    return action;
}

void LauncherCore::updatePasswordPlaceholder() {
    gui::SubFrame* form = m_gui->mainFrame()->subframe();
    const bool hasSavedLogin =
        m_savedLogins->find(m_gui->mainFrame()->getUsername(), true).has_value();
    // The locked look needs both: with unlocking off, the saved password is in the field instead.
    const bool locked = isTouchIDEnabled() && hasSavedLogin;
    form->password_input()->setPlaceholderText(locked ? LOCKED_PLACEHOLDER : PLAIN_PLACEHOLDER);
    form->password_input()->setToolTip(
        locked ? QStringLiteral("Press Play to log in with ") + m_unlockName : QString());
    // The form may have no unlock icon; then only the field changes.
    if (QAction* icon = form->unlockAction()) {
        // The icon stands for a fingerprint: only on a Mac that has one.
        icon->setVisible(locked && m_options.platform == Platform::Mac && m_touchIDBiometric);
        // The tooltip is kept current even while the icon is hidden.
        icon->setToolTip(QStringLiteral("Log in with ") + m_unlockName);
    }
}

void LauncherCore::loadCredentials() {
    // Runs before the list is read, so the count logged and the box reflect whatever it changed.
    m_savedLogins->migrate_legacy();
    const QStringList accounts = m_savedLogins->accounts();
    logLine(accounts.isEmpty() ? std::string("No saved logins.")
                               : std::to_string(accounts.size()) + " saved login(s).");
    gui::AccountComboBox* box = m_gui->mainFrame()->subframe()->accountBox();
    // The first saved login is selected; with none, the field is left empty.
    box->setAccounts(accounts, accounts.isEmpty() ? QString() : accounts.front(),
                     SavedLogins::MAX_ACCOUNTS);
    // The rebuild itself emits nothing.
    handleAccountChanged(box->currentText());
}

void LauncherCore::refreshSavedLogins() {
    // Rebuilt after each save or forget; the count changed, so the store-full block is checked
    // again.
    m_gui->mainFrame()->subframe()->accountBox()->setAccounts(
        m_savedLogins->accounts(), std::nullopt, SavedLogins::MAX_ACCOUNTS);
    updateSaveLoginAvailability();
}

void LauncherCore::updateSaveLoginAvailability() {
    gui::SubFrame* form = m_gui->mainFrame()->subframe();
    const QString username = m_gui->mainFrame()->getUsername();
    // Blocked only for a typed name that is not saved yet while the store is full; a saved name
    // can always be saved again, and an empty name blocks nothing.
    const bool blocked =
        !username.isEmpty() && !m_savedLogins->find(username, true) && m_savedLogins->is_full();
    gui::LauncherCheckBox* box = form->rememberMe();
    // Acts only when the state changes, so the status line is saved once per block and not
    // overwritten on each keystroke.
    if (box->isEnabled() == !blocked)
        return;
    box->setEnabled(!blocked);
    const QString message = storeFullStatus();
    if (blocked) {
        // Unticked without a signal, so handleRememberMeToggle forgets nothing.
        setRememberMeChecked(false);
        box->setToolTip(storeFullTip());
        // Kept so that unblocking can put back what the store-full text covered.
        m_saveLoginBlockedStatus = form->updatesLabel()->text();
        changeUpdateText(message);
        return;
    }
    box->setToolTip(QString());
    // Only when nothing else has written the status line since.
    if (m_saveLoginBlockedStatus && form->updatesLabel()->text() == message)
        changeUpdateText(*m_saveLoginBlockedStatus);
    // Dropped whether or not it was put back, so a later block saves afresh.
    m_saveLoginBlockedStatus.reset();
}

// Three cases: a saved name is filled in once per account; an unsaved name after an autofill
// clears the field; an unsaved name over a typed password changes nothing. The block and
// placeholder are then redone for the new name.
void LauncherCore::handleAccountChanged(const QString& text) {
    // The drop-down's add row passes through the field for a moment.
    if (text == gui::ADD_ACCOUNT_TEXT)
        return;
    QLineEdit* password = m_gui->mainFrame()->subframe()->password_input();
    if (const std::optional<QString> name = m_savedLogins->find(text, true)) {
        // Choosing a saved login ends the add-account mode without putting its status back.
        m_addingAccount.reset();
        // Keystrokes that keep the same account leave an edited password be.
        if (name != m_autofilledAccount) {
            // With unlocking on, the field stays empty and the password is read only after the
            // prompt, in _answerUnlockLogin; a missing password gives an empty field.
            password->setText(isTouchIDEnabled()
                                  ? QString()
                                  : m_savedLogins->password(*name).value_or(QString()));
            m_autofilledAccount = name;
        }
        setRememberMeChecked(true);
    } else if (m_autofilledAccount) {
        // Never one account's password under another name.
        password->clear();
        m_autofilledAccount.reset();
        // Unticked, so the new name is not saved unless the player asks for it.
        setRememberMeChecked(false);
    }
    updateSaveLoginAvailability();
    updatePasswordPlaceholder();
}

void LauncherCore::setRememberMeChecked(bool checked) {
    gui::LauncherCheckBox* box = m_gui->mainFrame()->subframe()->rememberMe();
    // Blocked, so that a tick set by code never reaches handleRememberMeToggle, which would forget
    // the login on an untick.
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
    // Any programmatic tick ends the save-failure case; _showLoginNotSaved sets the flag again
    // after calling this.
    m_rememberMeUntickedBySaveFailure = false;
}

void LauncherCore::handleAddAccount(const QString& previous) {
    // The previous name is kept only if it is a saved login; with it goes the status line, so
    // cancelAddAccount can put both back.
    m_addingAccount.emplace(previous.isEmpty() ? std::nullopt : m_savedLogins->find(previous),
                            m_gui->mainFrame()->subframe()->updatesLabel()->text());
    // The form starts empty for the new account, and the tick saves it on a successful login.
    m_gui->mainFrame()->subframe()->password_input()->clear();
    m_autofilledAccount.reset();
    setRememberMeChecked(true);
    changeUpdateText(ADD_ACCOUNT_HINT);
    updatePasswordPlaceholder();
}

void LauncherCore::cancelAddAccount() {
    if (!m_addingAccount)
        return;
    // The mode is cleared first, so a second cancel does nothing.
    const auto [account, status] = *std::exchange(m_addingAccount, std::nullopt);
    // Reaches handleAccountChanged at once, which fills the saved login in.
    m_gui->mainFrame()->subframe()->accountBox()->setEditText(account.value_or(QString()));
    // With no previous login, the empty name matches no saved login, and handleAccountChanged
    // clears only an autofilled password, which handleAddAccount already forgot; so the form is
    // cleared here.
    if (!account) {
        m_gui->mainFrame()->subframe()->password_input()->clear();
        setRememberMeChecked(false);
    }
    // Put back last, so it wins over anything the calls above wrote to the status line.
    changeUpdateText(status);
}

void LauncherCore::forgetSavedLogin(const QString& username) {
    (void)_forgetSavedLogin(username);
}

// Returns the names whose stored password could not be removed; handleLoginSuccess keeps them to
// say again after the game.
QStringList LauncherCore::_forgetSavedLogin(const QString& username) {
    const SavedLogins::Forgotten forgotten = m_savedLogins->forget(username);
    const bool stays = !forgotten.passwordStayed.isEmpty();
    if (stays) {
        logLine(
            ":LauncherCore: A saved login stays saved: its password could not be removed from the "
            "system's password store.");
        // Nothing comes before the notice here, so it is the sentence alone.
        changeUpdateText(_savedLoginNoticeText(QString(), forgotten.passwordStayed));
    } else if (!forgotten.listWritten) {
        logLine(
            ":LauncherCore: Forgot a saved login's password; the list of saved logins still names "
            "it, as it could not be written.");
    } else {
        logLine("Forgot a saved login.");
    }
    refreshSavedLogins();
    // A login that stays saved keeps its password in the form.
    if (!stays && m_autofilledAccount &&
        account_username(*m_autofilledAccount)
                .compare(account_username(username), Qt::CaseInsensitive) == 0) {
        m_gui->mainFrame()->subframe()->password_input()->clear();
        m_autofilledAccount.reset();
        setRememberMeChecked(false);
    }
    updatePasswordPlaceholder();
    return forgotten.passwordStayed;
}

void LauncherCore::_showLoginNotSaved(SavedLogins::SaveFailure failure) {
    // Kept so that handleGameExit can say it again once the game ends.
    m_savedLoginNotice = failure;
    setRememberMeChecked(false);
    // Not the player's wish to forget: a login saved before stays saved.
    m_rememberMeUntickedBySaveFailure = true;
    changeUpdateText(loginNotSavedText(failure));
}

QString LauncherCore::_savedLoginNoticeText(const QString& before,
                                            const SavedLoginNotice& notice) const {
    // The text before the notice is joined with a space, e.g. "Play again? Login not saved: ...".
    const QString lead = before.isEmpty() ? QString() : before + QLatin1Char(' ');
    if (const auto* failure = std::get_if<SavedLogins::SaveFailure>(&notice))
        return lead + loginNotSavedText(*failure);
    // The names: like every outside value at most MAX_QUOTED_BYTES, and
    // shorter still while the text would not be drawn whole.
    const std::string joined =
        std::get<QStringList>(notice).join(QStringLiteral(", ")).toStdString();
    const QString shown = QString::fromStdString(text::shortened(joined, text::MAX_QUOTED_BYTES));
    // What shortened() kept, without its "...".
    const QString start = joined.size() > text::MAX_QUOTED_BYTES ? shown.chopped(3) : shown;
    const gui::FittedLabel* line = m_gui->mainFrame()->subframe()->updatesLabel();
    // The full text and its start go to withValueFitted, which builds the sentence with the lead
    // and checks it against the status label's width.
    return withValueFitted(
        shown, start, [&lead](const QString& names) { return lead + passwordStayedText(names); },
        [line](const QString& text) { return line->fitsWhole(text); });
}

void LauncherCore::_setUnlockActionsChecked(bool checked) {
    // Blocked, so that setTouchIDEnabled sees only the player's clicks.
    for (QAction* action : m_touchIDActions) {
        // The blocker lasts one loop pass, so each action's signal is unblocked again after its
        // tick is set.
        const QSignalBlocker blocker(action);
        action->setChecked(checked);
    }
}

// ---- Unlock login ----

bool LauncherCore::tryTouchIDLogin(const QString& username) {
    // False means no unlock login was taken up: unlocking must be on and Save Login ticked.
    if (!isTouchIDEnabled() || !m_gui->mainFrame()->subframe()->rememberMe()->isChecked())
        return false;
    // Looked up without the second argument used elsewhere in this file.
    const std::optional<QString> account = m_savedLogins->find(username);
    if (!account)
        return false;
    // A required launcher update that failed is tried again, as Play with a
    // typed password does.
    if (m_launcherUpdateBlocked) {
        startLauncherUpdateCheck();
        return true;
    }
    // From here on, true is returned even when nothing starts, so Play does nothing more with the
    // empty password.
    if (patchState() == PATCH_RUNNING) {
        changeUpdateText(QStringLiteral("Please wait for the update to finish."));
        return true;
    }
    if (!m_touchIDChecked) {
        changeUpdateText(QStringLiteral("Checking ") + m_unlockName +
                         QStringLiteral("... try again in a moment."));
        return true;
    }
    // The open prompt asks about the unlock setting; its answer must not
    // log anybody in.
    if (m_unlockRequest == UnlockRequest::SwitchOff)
        return true;
    // The request, account and username are recorded before the prompt opens; _answerUnlockLogin
    // takes them out and checks that the username is still in the form.
    m_unlockRequest = UnlockRequest::Login;
    m_touchIDAccount = account;
    m_touchIDUsername = username;
    changeUpdateText(QStringLiteral("Use ") + m_unlockName + QStringLiteral(" to log in..."));
    m_touchID->authenticate(promptReason(
        QStringLiteral("Log in to %1 as %2").arg(QString::fromLatin1(WINDOW_TITLE), *account),
        m_options.platform));
    return true;
}

void LauncherCore::handleTouchIDResult(bool verified) {
    // Reset to None before answering, so the answer can start a new prompt; a result with no
    // request open goes to the login branch.
    const UnlockRequest request = std::exchange(m_unlockRequest, UnlockRequest::None);
    if (request == UnlockRequest::SwitchOff)
        _answerSwitchOff(verified);
    else
        _answerUnlockLogin(verified);
}

void LauncherCore::_answerUnlockLogin(bool verified) {
    // Taken out first, so each prompt is answered once; the password is read from the store only
    // after verification.
    const std::optional<QString> account = std::exchange(m_touchIDAccount, std::nullopt);
    const std::optional<QString> username = std::exchange(m_touchIDUsername, std::nullopt);
    if (!verified) {
        changeUpdateText(QStringLiteral("Unlock cancelled. Type yer password to log in."));
        return;
    }
    // The name was edited while the prompt was open: the unlock does not carry over to another
    // login.
    if (username != m_gui->mainFrame()->getUsername()) {
        changeUpdateText(QStringLiteral("Login changed. Press Play to try again."));
        return;
    }
    const std::optional<QString> password =
        account ? m_savedLogins->password(*account) : std::nullopt;
    // An empty saved password counts as none.
    if (!password || password->isEmpty()) {
        changeUpdateText(QStringLiteral("No saved login found. Enter yer password to log in."));
        return;
    }
    m_gui->mainFrame()->subframe()->password_input()->setText(*password);
    // Marked as autofilled, so changing the name clears the password again.
    m_autofilledAccount = account;
    if (m_unlockLoginObserver)
        m_unlockLoginObserver(*username, *password);
    // No two-factor code; the login passes the same guards as Play with a typed password.
    handleLogin(*username, *password, std::nullopt);
}

void LauncherCore::_answerSwitchOff(bool verified) {
    // A tick put back by the player while the prompt was open withdraws the
    // request.
    const bool withdrawn = std::any_of(m_touchIDActions.cbegin(), m_touchIDActions.cend(),
                                       [](const QAction* action) { return action->isChecked(); });
    // A cancelled prompt or a withdrawn request puts the tick back on every action.
    if (!verified || withdrawn) {
        _setUnlockActionsChecked(true);
        return;
    }
    _setUnlockActionsChecked(false);
    // Only here is the setting switched off while a provider can answer.
    m_settings->setValue(settings_keys::TOUCH_ID_ENABLED, false);
    refillSavedPassword();
}

void LauncherCore::handleRememberMeToggle(int state) {
    // Only the player's clicks reach here, so from now on an untick means forget.
    m_rememberMeUntickedBySaveFailure = false;
    // Ticking saves at the next successful login.
    if (state != Qt::Unchecked)
        return;
    const QString username = m_gui->mainFrame()->getUsername();
    // An untick forgets a saved login at once; with nothing saved it does nothing.
    if (m_savedLogins->find(username))
        forgetSavedLogin(username);
}

void LauncherCore::setUnlockLoginObserverForTesting(
    std::function<void(const QString&, const QString&)> observer) {
    // The observer is called with the username and password just before the unlock login.
    m_unlockLoginObserver = std::move(observer);
}

}  // namespace launcher
