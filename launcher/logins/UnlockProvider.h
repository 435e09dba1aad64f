#pragma once

#include "launcher/globals/Platform.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace launcher {

// What unlocks a saved password: Windows Hello on Windows, Touch ID on
// macOS. Everything runs on the GUI thread. Each authenticate() that a
// provider accepts yields exactly one finished(), true only when the system
// verified the user, delivered on the GUI thread; a start that fails answers
// finished(false) before authenticate() returns.
class UnlockProvider : public QObject {
    Q_OBJECT

public:
    explicit UnlockProvider(QObject* parent = nullptr) : QObject(parent) {}
    ~UnlockProvider() override;

    virtual bool isAvailable() = 0;
    // Whether the unlock uses a biometric sensor rather than a password.
    // Only macOS tells the two apart; other providers answer false.
    virtual bool hasBiometrics() { return false; }
    virtual void authenticate(const QString& reason) = 0;

signals:
    void finished(bool verified);
};

// The provider of `platform`: TouchID on macOS, WindowsHello on Windows with
// `windowHandle` (the native handle of the window a prompt opens over, read
// when it opens), none elsewhere. Does no platform work.
std::unique_ptr<UnlockProvider> makeUnlockProvider(Platform platform,
                                                   std::function<quintptr()> windowHandle);

}  // namespace launcher
