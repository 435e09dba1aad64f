#pragma once

// A launcher core for window tests: records every call the window makes and
// answers the unlock question as told.

#include "launcher/gui/LauncherCoreInterface.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace launcher::test {

class FakeCore final : public gui::LauncherCoreInterface {
public:
    struct Login {
        QString username;
        QString password;
        std::optional<QString> gtoken;
        bool operator==(const Login&) const = default;
    };

    void handleLogin(const QString& username, const QString& password,
                     const std::optional<QString>& gtoken) override;
    bool tryTouchIDLogin(const QString& username) override;
    QList<QAction*> settingsActions() const override;
    void shutdown() override;

    std::vector<Login> logins;
    QStringList unlockRequests;
    bool unlockAnswer = false;  // what tryTouchIDLogin answers
    QList<QAction*> actions;
    int shutdowns = 0;
    std::function<void()> onShutdown;  // runs inside shutdown()
};

void PrintTo(const FakeCore::Login& login, std::ostream* out);

}  // namespace launcher::test
