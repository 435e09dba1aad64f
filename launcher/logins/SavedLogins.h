#pragma once

#include "launcher/globals/Settings.h"
#include "launcher/platform/CredentialStore.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The account that a typed username belongs to: trimmed, and without a
// trailing distribution selector ("@test", "@dev"). While `editing`, a
// partly typed selector counts too, so that a filled-in password survives
// each keystroke of it.
QString account_username(const QString& username, bool editing = false);

// How Qt read the place where `settings` keeps its values, that place alone
// (a store opened by organization and application also reads Qt's fallback
// files) and every part of it: NoError, or the error of that read. Call it
// before anything reads from `settings`: Qt tells each error of a file once,
// to the settings object that came upon it.
QSettings::Status ownFileStatus(const QSettings& settings);

// Up to MAX_ACCOUNTS saved logins: the usernames, most recently used first,
// in the settings store under "logins/accounts"; each password in the
// credential store under `service` and the saved username. Every operation
// reads the list afresh and writes changes through at once. Failures of the
// credential store and of the settings store end in one log line and the
// safe answer: no password stays in the store that no listed name reaches.
class SavedLogins {
public:
    static constexpr const char* KEYRING_SERVICE = "Velmora";
    static constexpr const char* LEGACY_SERVICE = "LauncherCredentials";
    static constexpr const char* SETTINGS_KEY = settings_keys::LOGIN_ACCOUNTS;
    static constexpr int MAX_ACCOUNTS = 5;
    static constexpr const char* SAVED = "saved";
    static constexpr const char* FULL = "full";
    static constexpr const char* FAILED = "failed";

    // Why a save answered FAILED.
    enum class SaveFailure {
        NoStore,       // no credential store answered
        StoreRefused,  // the store would not keep the password
        ListNotWritten,
    };

    // `settings` must outlive the store. Touches neither store.
    SavedLogins(QSettings& settings, std::shared_ptr<CredentialStore> store,
                QString service = QString::fromLatin1(KEYRING_SERVICE), bool legacy = true);

    const QString& service() const { return m_service; }
    bool legacy() const { return m_legacy; }

    QStringList accounts() const;
    std::optional<QString> find(const QString& username, bool editing = false) const;
    std::optional<QString> last() const;
    bool is_full() const;
    std::optional<QString> password(const QString& username) const;
    // SAVED, FULL or FAILED. FAILED also when the list could not be
    // written: the list stays as it was, and so does the store unless the
    // list names the entry just written already.
    QString save(const QString& username, const QString& password);
    // Why the last save answered FAILED; nothing after any other answer.
    std::optional<SaveFailure> lastSaveFailure() const { return m_lastSaveFailure; }
    // What a forget could not do.
    struct Forgotten {
        // The names whose password could not be removed: they stay listed.
        QStringList passwordStayed;
        // False when the list could not be written: it still names the
        // login (whose password is gone).
        bool listWritten = true;
    };
    Forgotten forget(const QString& username);
    // What forgetting every login does with the list.
    enum class ListAfterForget {
        Rewritten,  // the forgotten names leave it
        // It stays as it is: for a list that was not read in full, as Qt
        // writes a file back with only the lines it could parse, and a later
        // forget would no longer see that something was missing.
        Kept,
    };
    // What forgetting every login left in the credential store.
    struct LeftSaved {
        // The logins whose password stays: each one whose removal failed,
        // unless the store then named all it holds and not that one.
        QStringList passwordStayed;
        // Entries that the store holds under the service at the end without
        // naming them (a keyring still locked): their passwords stay too.
        std::size_t passwordsUnnamed = 0;
        // Entries that the store shows under the service at the end without
        // a username: no saved login, and perhaps another program's, so
        // never removed; they stay.
        std::size_t passwordsWithoutUsername = 0;
        // Whether the store told which logins it holds under the service:
        // then `passwordStayed` holds every one it still names at the end;
        // otherwise only the listed logins were reached.
        bool storeAsked = false;
        // Why the store did not answer: a listing that failed, at the start
        // or at the end, or a removal of the older login that could not
        // reach it. Whatever it holds may stay.
        std::optional<std::string> storeUnanswered;
        // Why an entry of the older single login stays: its removal failed,
        // and not because the entry was not there.
        std::optional<std::string> olderLoginStayed;
        // The store's own word that nothing is left: its last listing showed
        // nothing under the service, and each entry of the older login was
        // removed or was not there.
        bool confirmedGone = false;
    };
    // Every listed login, then every other login that the store holds under
    // the service, and the older single login (whose failures are not
    // logged, only returned).
    // Nothing here asks to unlock the store (a store that prompts by itself,
    // the Keychain, still may): the caller asks once first,
    // CredentialStore::unlock over forgetServices(), so that a player is
    // not asked once for each entry.
    LeftSaved forget_all(ListAfterForget list = ListAfterForget::Rewritten);
    // The same for a list that cannot be read: every login that the store
    // holds under `service`, and with `legacy` the older single login.
    static LeftSaved forget_stored(CredentialStore& store, const QString& service, bool legacy);
    // The services whose entries forget_all removes.
    static std::vector<std::string> forgetServices(const QString& service, bool legacy);
    void migrate_legacy();

private:
    // False when the settings store could not write the list.
    bool set_accounts(const QStringList& accounts);
    Forgotten forgetListed(const QString& username, CredentialPrompt prompt);
    // False when the store kept the password (a missing one is gone).
    bool delete_password(const QString& username,
                         CredentialPrompt prompt = CredentialPrompt::Allowed);
    void logListNotWritten(std::string_view what) const;

    QSettings& m_settings;
    std::shared_ptr<CredentialStore> m_store;
    QString m_service;
    bool m_legacy;
    std::optional<SaveFailure> m_lastSaveFailure;
};

}  // namespace launcher
