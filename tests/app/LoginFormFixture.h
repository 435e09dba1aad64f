#pragma once

#include "launcher/app/LauncherCore.h"
#include "tests/support/FakeUnlockProvider.h"
#include "tests/support/SettingsHome.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLineEdit;

namespace launcher::gui {
class AccountComboBox;
class SubFrame;
}  // namespace launcher::gui

namespace launcher::test {

// The launcher core with its real window (not shown) in a test environment
// whose hosts are this machine, so that requests end here, refused. The
// unlock provider of Windows and macOS is a scripted one; the credential
// store is whatever the test has made the backend.
struct LoginFormTest : ::testing::Test {
    LoginFormTest();

    // A new core of `platform` (the last one is gone first), with the
    // connections of the form that initialize makes and `accounts` saved
    // (passwordOf each, the last one the most recent); then the start-up load.
    LauncherCore& start(Platform platform, const QStringList& accounts = {},
                        std::optional<bool> unlockSetting = {});
    // "<name without selector>-pw".
    static QString passwordOf(const QString& account);
    // The first patch run ends (its download host refuses it), so that Play
    // is no longer told to wait; then the run's reports are delivered.
    void settlePatchRun();

    gui::SubFrame* form() const;
    gui::AccountComboBox* box() const;
    QLineEdit* passwordField() const;
    QString password() const;
    bool ticked() const;
    QString status() const;
    // The username field's text, as typed or picked.
    void type(const QString& text) const;

    TempDir home;
    SettingsHome config{home / "config"};
    std::unique_ptr<LauncherCore> core;
    FakeUnlockProvider* provider = nullptr;
};

}  // namespace launcher::test
