#include "launcher/logins/SavedLogins.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"

#include <QMetaType>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <string>
#include <utility>

namespace launcher {
namespace {

constexpr const char* SELECTORS[] = {"test", "dev"};

void logFailure(std::string_view what, const CredentialError& error) {
    logLine(":SavedLogins: " + std::string(what) + ": " + escapeControls(error.message));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// False when the store kept the password (a missing one is gone).
bool deletePassword(CredentialStore& store, const QString& service, const QString& username,
                    CredentialPrompt prompt) {
    const CredentialStatus error = store.remove(utf8(service), utf8(username), prompt);
    if (error && !error->notFound()) {
        logFailure("Could not delete the saved password", *error);
        return false;
    }
    return true;
}

// What the store holds under a service.
struct Held {
    QStringList names;
    std::size_t unnamed = 0;
    std::size_t withoutUsername = 0;
};

// What the store holds under `service`; a failure is logged.
Expected<Held, CredentialError> storedEntries(CredentialStore& store, const QString& service) {
    const CredentialListing listing = store.list(utf8(service));
    if (!listing) {
        logFailure("Could not list the saved logins", listing.error());
        return Expected<Held, CredentialError>::failure(listing.error());
    }
    Held held;
    for (const std::string& name : listing.value().names)
        held.names << QString::fromStdString(name);
    held.unnamed = listing.value().unnamed;
    held.withoutUsername = listing.value().withoutUsername;
    return held;
}

// After the listed logins (`stayed`: those whose password stayed): every
// other login that the store holds under `service`, then the older single
// login. The store's own word at the end decides what stayed, as far as it
// tells: a failure is over only once the store names all it holds and not
// that login.
SavedLogins::LeftSaved forgetUnlisted(CredentialStore& store, const QString& service, bool legacy,
                                      QStringList stayed) {
    SavedLogins::LeftSaved left;
    const auto unanswered = [&left](const CredentialError& error) {
        if (!left.storeUnanswered)
            left.storeUnanswered = error.message;
    };
    // Only a last listing that shows nothing at all says so.
    bool serviceEmpty = false;
    if (const auto held = storedEntries(store, service); !held) {
        unanswered(held.error());
    } else {
        left.storeAsked = true;
        for (const QString& name : held.value().names) {
            // A listed login's failure has been told already.
            if (!stayed.contains(name) &&
                !deletePassword(store, service, name, CredentialPrompt::Never))
                stayed << name;
        }
        left.passwordsUnnamed = held.value().unnamed;
        left.passwordsWithoutUsername = held.value().withoutUsername;
        if (const auto after = storedEntries(store, service); !after) {
            unanswered(after.error());
        } else {
            left.passwordsUnnamed = after.value().unnamed;
            left.passwordsWithoutUsername = after.value().withoutUsername;
            if (after.value().unnamed == 0)
                stayed = after.value().names;
            else
                stayed += after.value().names;
            serviceEmpty = after.value().names.isEmpty() && after.value().unnamed == 0 &&
                           after.value().withoutUsername == 0;
        }
    }
    bool olderLoginGone = true;
    if (legacy) {
        // Judged by the two entries' own answers, not by a listing of the
        // service: other programs may use that name too. Nothing is logged.
        for (const char* entry : {"username", "password"}) {
            const CredentialStatus error =
                store.remove(SavedLogins::LEGACY_SERVICE, entry, CredentialPrompt::Never);
            if (!error || error->notFound())
                continue;
            olderLoginGone = false;
            if (error->kind == CredentialError::Kind::Unreachable)
                unanswered(*error);
            else if (!left.olderLoginStayed)
                left.olderLoginStayed = error->message;
        }
    }
    stayed.removeDuplicates();
    left.passwordStayed = stayed;
    left.confirmedGone = serviceEmpty && olderLoginGone;
    return left;
}

// The usernames a stored value names.
QStringList listedNames(const QVariant& value) {
    QStringList names;
    switch (value.typeId()) {
        case QMetaType::QString:
            names << value.toString();
            break;
        case QMetaType::QStringList:
            names = value.toStringList();
            break;
        case QMetaType::QVariantList:
            // Only text items are usernames; anything else was never written
            // by the launcher and is left out.
            for (const QVariant& item : value.toList()) {
                if (item.typeId() == QMetaType::QString)
                    names << item.toString();
            }
            break;
        default:
            // No value, or one that is neither text nor a list: nothing saved.
            break;
    }
    // Blank entries name no account: save() never writes one, and a blank
    // name would match an empty username field.
    names.removeIf([](const QString& name) { return name.trimmed().isEmpty(); });
    return names;
}

// A second settings object over the place where `settings` writes, and over
// that alone: the status of a store opened by organization and application
// also tells of Qt's fallback files (on Linux those in $XDG_CONFIG_DIRS).
// Over a file it shares what the first object has not written yet (Qt keeps
// one copy of each file in the process); over the registry it reads the one
// key. The macOS preferences are a service whose status tells of its own
// domain alone and whose file on disk may lag behind it: there it is the
// same store again.
std::unique_ptr<QSettings> ownStore(const QSettings& settings) {
    if (IS_MAC && settings.format() == QSettings::NativeFormat &&
        !settings.organizationName().isEmpty()) {
        return std::make_unique<QSettings>(settings.format(), settings.scope(),
                                           settings.organizationName(), settings.applicationName());
    }
    return std::make_unique<QSettings>(settings.fileName(), settings.format());
}

}  // namespace

QSettings::Status ownFileStatus(const QSettings& settings) {
    const std::unique_ptr<QSettings> own = ownStore(settings);
    // Qt parses an INI file's sections when they are first asked for; a
    // line it cannot parse is then left out, and told to that reader.
    (void)own->allKeys();
    if (own->status() != QSettings::NoError)
        return own->status();
    // A section head that Qt cannot parse is told at the file's first read,
    // and only to the object that read it, which reads its own file first.
    // A fallback file's may come out the same way: Qt does not say which.
    return settings.status() == QSettings::FormatError ? QSettings::FormatError
                                                       : QSettings::NoError;
}

QString account_username(const QString& username, bool editing) {
    const QString name = username.trimmed();
    const qsizetype at = name.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)  // no "@", or nothing before it
        return name;
    const QString account = name.left(at);
    const QString suffix = name.mid(at + 1);
    for (const char* selector : SELECTORS) {
        const QLatin1String text(selector);
        if (suffix == text || (editing && text.startsWith(suffix)))
            return account;
    }
    return name;
}

SavedLogins::SavedLogins(QSettings& settings, std::shared_ptr<CredentialStore> store,
                         QString service, bool legacy)
    : m_settings(settings),
      m_store(std::move(store)),
      m_service(std::move(service)),
      m_legacy(legacy) {}

QStringList SavedLogins::accounts() const {
    return listedNames(m_settings.value(QString::fromLatin1(SETTINGS_KEY), QStringList()));
}

bool SavedLogins::set_accounts(const QStringList& accounts) {
    const QString key = QString::fromLatin1(SETTINGS_KEY);
    const QSettings::Status before = m_settings.status();
    m_settings.setValue(key, accounts);
    m_settings.sync();
    // A store whose status was clean tells its own failure: the only word
    // from a store that is no file (the registry, the macOS preferences),
    // whose second reader need not share what is unwritten.
    if (before == QSettings::NoError && m_settings.status() == QSettings::AccessError)
        return false;
    // Past that, this object's status says nothing of this write: Qt keeps
    // its first error for good (a fallback file's too), and after a file it
    // could not parse records no write error at all. A reader of the store's
    // own place shares the unwritten changes, tries to write them once more
    // and keeps that outcome.
    const std::unique_ptr<QSettings> check = ownStore(m_settings);
    return check->status() != QSettings::AccessError &&
           listedNames(check->value(key)) == listedNames(accounts);
}

std::optional<QString> SavedLogins::find(const QString& username, bool editing) const {
    const QString key = account_username(username, editing).toLower();
    for (const QString& saved : accounts()) {
        if (saved.toLower() == key)
            return saved;
    }
    for (const QString& saved : accounts()) {
        if (account_username(saved).toLower() == key)
            return saved;
    }
    return std::nullopt;
}

std::optional<QString> SavedLogins::last() const {
    const QStringList names = accounts();
    if (names.isEmpty())
        return std::nullopt;
    return names.first();
}

bool SavedLogins::is_full() const {
    return accounts().size() >= MAX_ACCOUNTS;
}

std::optional<QString> SavedLogins::password(const QString& username) const {
    const std::optional<QString> name = find(username);
    if (!name)
        return std::nullopt;
    const CredentialRead secret = m_store->read(utf8(m_service), utf8(*name));
    if (!secret) {
        if (!secret.error().notFound())
            logFailure("Could not read the saved password", secret.error());
        return std::nullopt;
    }
    if (!secret.value())
        return std::nullopt;
    return QString::fromStdString(*secret.value());
}

QString SavedLogins::save(const QString& username, const QString& password) {
    m_lastSaveFailure.reset();
    const QString name = account_username(username);
    if (!find(name) && is_full())
        return QString::fromLatin1(FULL);

    if (const CredentialStatus error =
            m_store->write(utf8(m_service), utf8(name), utf8(password))) {
        logFailure("Could not save the login", *error);
        m_lastSaveFailure = error->kind == CredentialError::Kind::Unreachable
                                ? SaveFailure::NoStore
                                : SaveFailure::StoreRefused;
        return QString::fromLatin1(FAILED);
    }

    const QString key = name.toLower();
    QStringList kept;
    QStringList replaced;
    // Whether the entry just written is one that the list names already.
    bool listed = false;
    for (const QString& saved : accounts()) {
        if (account_username(saved).toLower() != key) {
            kept << saved;
            continue;
        }
        // A store that folds letter case (Windows) keeps a variant that
        // differs only in case in the entry just written: deleting it would
        // delete the new password.
        if (saved == name || m_store->sameEntry(utf8(m_service), utf8(saved), utf8(name)))
            listed = true;
        else
            replaced << saved;
    }
    kept.prepend(name);
    const QString settingsKey = QString::fromLatin1(SETTINGS_KEY);
    const std::optional<QVariant> before = m_settings.contains(settingsKey)
                                               ? std::optional(m_settings.value(settingsKey))
                                               : std::nullopt;
    if (!set_accounts(kept)) {
        logListNotWritten("Could not save the login");
        // The list stays as it was, here as on disk; a password that no
        // listed name reaches would outlive every forget.
        if (before)
            m_settings.setValue(settingsKey, *before);
        else
            m_settings.remove(settingsKey);
        m_settings.sync();
        if (!listed)
            delete_password(name);
        m_lastSaveFailure = SaveFailure::ListNotWritten;
        return QString::fromLatin1(FAILED);
    }
    for (const QString& saved : replaced)
        delete_password(saved);
    return QString::fromLatin1(SAVED);
}

SavedLogins::Forgotten SavedLogins::forget(const QString& username) {
    return forgetListed(username, CredentialPrompt::Allowed);
}

SavedLogins::Forgotten SavedLogins::forgetListed(const QString& username, CredentialPrompt prompt) {
    const QString key = account_username(username).toLower();
    QStringList kept;
    Forgotten forgotten;
    for (const QString& saved : accounts()) {
        if (account_username(saved).toLower() != key) {
            kept << saved;
        } else if (!delete_password(saved, prompt)) {
            // A password that stays in the store keeps its name listed, so
            // that a later forget (or --forget-saved-logins) still reaches it.
            kept << saved;
            forgotten.passwordStayed << saved;
        }
    }
    forgotten.listWritten = set_accounts(kept);
    if (!forgotten.listWritten)
        logListNotWritten("Could not forget the login");
    return forgotten;
}

void SavedLogins::logListNotWritten(std::string_view what) const {
    logLine(":SavedLogins: " + std::string(what) +
            ": the list of saved logins could not be written to " +
            escapeControls(utf8(m_settings.fileName())));
}

bool SavedLogins::delete_password(const QString& username, CredentialPrompt prompt) {
    return deletePassword(*m_store, m_service, username, prompt);
}

SavedLogins::LeftSaved SavedLogins::forget_all(ListAfterForget list) {
    QStringList stayed;
    for (const QString& saved : accounts()) {
        if (list == ListAfterForget::Rewritten)
            stayed += forgetListed(saved, CredentialPrompt::Never).passwordStayed;
        else if (!delete_password(saved, CredentialPrompt::Never))
            stayed << saved;
    }
    return forgetUnlisted(*m_store, m_service, m_legacy, stayed);
}

std::vector<std::string> SavedLogins::forgetServices(const QString& service, bool legacy) {
    std::vector<std::string> services{utf8(service)};
    if (legacy)
        services.emplace_back(LEGACY_SERVICE);
    return services;
}

SavedLogins::LeftSaved SavedLogins::forget_stored(CredentialStore& store, const QString& service,
                                                  bool legacy) {
    return forgetUnlisted(store, service, legacy, {});
}

void SavedLogins::migrate_legacy() {
    if (!m_legacy)
        return;
    std::optional<std::string> found[2];
    const char* entries[2] = {"username", "password"};
    for (int i = 0; i < 2; ++i) {
        const CredentialRead read = m_store->read(LEGACY_SERVICE, entries[i]);
        if (!read) {
            if (read.error().notFound())
                continue;
            logFailure("Could not read the old saved login", read.error());
            return;
        }
        found[i] = read.value();
    }
    const std::optional<std::string>& user = found[0];
    const std::optional<std::string>& pass = found[1];
    if (!user && !pass)
        return;

    if (user && pass && !user->empty() && !pass->empty()) {
        const QString name = QString::fromStdString(*user);
        if (!find(name) && save(name, QString::fromStdString(*pass)) != QLatin1String(SAVED))
            return;
    }
    (void)m_store->remove(LEGACY_SERVICE, "username");
    (void)m_store->remove(LEGACY_SERVICE, "password");
    logLine(":SavedLogins: Moved the saved login to the new credential store entry.");
}

}  // namespace launcher
