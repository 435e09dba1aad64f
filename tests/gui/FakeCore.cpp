/*
 * Implements the fake core's recorders: each call appends its arguments or bumps a counter in
 * public fields the test reads, and PrintTo lets gtest show a recorded login.
 */
#include "tests/gui/FakeCore.h"

namespace launcher::test {

void FakeCore::handleLogin(const QString& username, const QString& password,
                           const std::optional<QString>& gtoken) {
    logins.push_back({username, password, gtoken});
}

bool FakeCore::tryTouchIDLogin(const QString& username) {
    unlockRequests.append(username);
    return unlockAnswer;
}

QList<QAction*> FakeCore::settingsActions() const {
    return actions;
}

void PrintTo(const FakeCore::Login& login, std::ostream* out) {
    *out << "{'" << login.username.toStdString() << "', '" << login.password.toStdString() << "'";
    // The token prints only when present, so a login without one shows two fields.
    if (login.gtoken)
        *out << ", '" << login.gtoken->toStdString() << "'";
    *out << "}";
}

void FakeCore::shutdown() {
    ++shutdowns;
    if (onShutdown)
        onShutdown();
}

}  // namespace launcher::test
