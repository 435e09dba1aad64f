#pragma once

#include "launcher/logins/UnlockProvider.h"

#include <QStringList>

#include <deque>
#include <vector>

class QSignalSpy;

namespace launcher::test {

// An unlock provider with scripted answers, for tests of what drives one.
// It keeps the providers' promise: one finished() per authenticate().
class FakeUnlockProvider final : public UnlockProvider {
    Q_OBJECT

public:
    // When the answer to a request comes: before authenticate() returns (as
    // a failed start does), from the event loop after it, or only when the
    // test calls finishHeld().
    enum class Reply { AtOnce, Queued, Held };

    explicit FakeUnlockProvider(bool available = true) : m_available(available) {}

    void setAvailable(bool available) { m_available = available; }
    void setBiometrics(bool biometrics) { m_biometrics = biometrics; }
    // The answers to the next requests, in order. Unscripted requests are held.
    void scriptAnswer(bool verified, Reply when = Reply::Queued);
    // Answers the oldest held request; false when none is held.
    bool finishHeld(bool verified);

    int availabilityChecks() const { return m_availabilityChecks; }
    const QStringList& reasons() const { return m_reasons; }
    int heldRequests() const { return m_held; }

    bool isAvailable() override;
    bool hasBiometrics() override { return m_biometrics; }
    void authenticate(const QString& reason) override;

private:
    struct Answer {
        bool verified;
        Reply when;
    };

    bool m_available;
    bool m_biometrics = false;
    int m_availabilityChecks = 0;
    QStringList m_reasons;
    std::deque<Answer> m_script;
    int m_held = 0;
};

// The answers that a spy on finished(bool) recorded, in order.
std::vector<bool> unlockAnswers(const QSignalSpy& finished);

}  // namespace launcher::test
