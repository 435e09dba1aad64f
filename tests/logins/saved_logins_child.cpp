// Runs the saved logins through every path that touches a password, against
// the session's Secret Service, with a password read from standard input.
// No Qt application object. Exit code 0 when every step gave what it
// should; otherwise the number of the step that did not.
//
//   saved_logins_child <settings.ini>  (password on standard input)
#include "launcher/logins/SavedLogins.h"
#include "launcher/platform/SystemCredentialStore.h"
#include "tests/logins/SecretServiceLock.h"

#include <QSettings>
#include <QString>

#include <iostream>
#include <memory>
#include <string>

using launcher::SavedLogins;

int main(int argc, char** argv) {
    if (argc != 2)
        return 100;
    std::string secretText;
    std::getline(std::cin, secretText);
    const QString secret = QString::fromStdString(secretText);

    QSettings settings(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);
    std::shared_ptr<launcher::CredentialStore> store =
        launcher::platform::makeSystemCredentialStore();

    // The older single login holds the password.
    if (store->write(SavedLogins::LEGACY_SERVICE, "username", "bob") ||
        store->write(SavedLogins::LEGACY_SERVICE, "password", secretText))
        return 1;
    SavedLogins logins(settings, store);
    logins.migrate_legacy();
    if (logins.find(QStringLiteral("BOB@test")) != QStringLiteral("bob"))
        return 2;
    if (logins.password(QStringLiteral("bob")) != secret)
        return 3;
    if (logins.save(QStringLiteral("amy@dev"), secret + QStringLiteral("\nsecond line")) !=
        QLatin1String(SavedLogins::SAVED))
        return 4;
    if (logins.save(QStringLiteral("carol"), secret.repeated(200)) !=
        QLatin1String(SavedLogins::FAILED))
        return 5;
    logins.forget(QStringLiteral("AMY"));
    logins.forget_all();
    if (!logins.accounts().isEmpty())
        return 6;

    // The failure paths of a locked keyring.
    if (logins.save(QStringLiteral("dave"), secret) != QLatin1String(SavedLogins::SAVED))
        return 7;
    if (!launcher::test::lockSecretService().empty())
        return 8;
    if (logins.password(QStringLiteral("dave")))
        return 9;
    if (logins.save(QStringLiteral("erin"), secret) != QLatin1String(SavedLogins::FAILED))
        return 10;
    logins.forget_all();
    return 0;
}
