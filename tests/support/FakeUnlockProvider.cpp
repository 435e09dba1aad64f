/*
 * A scripted unlock provider. authenticate() logs the reason and takes the next answer from the
 * front of the script, or a held refusal when the script is empty. It then emits finished() at
 * once, posts it to the event loop, or only counts the request as held. finishHeld() answers held
 * requests one at a time, with the verdict it is given.
 */
#include "tests/support/FakeUnlockProvider.h"

#include <QSignalSpy>
#include <QTimer>

namespace launcher::test {

void FakeUnlockProvider::scriptAnswer(bool verified, Reply when) {
    m_script.push_back({verified, when});
}

bool FakeUnlockProvider::finishHeld(bool verified) {
    if (m_held == 0)
        return false;
    --m_held;
    emit finished(verified);
    return true;
}

bool FakeUnlockProvider::isAvailable() {
    ++m_availabilityChecks;
    return m_available;
}

void FakeUnlockProvider::authenticate(const QString& reason) {
    m_reasons.append(reason);
    const Answer answer = m_script.empty() ? Answer{false, Reply::Held} : m_script.front();
    if (!m_script.empty())
        m_script.pop_front();
    switch (answer.when) {
        case Reply::AtOnce:
            emit finished(answer.verified);
            break;
        case Reply::Queued:
            // With `this` as the context, the queued answer is dropped if the provider is
            // destroyed first.
            QTimer::singleShot(0, this,
                               [this, verified = answer.verified] { emit finished(verified); });
            break;
        case Reply::Held:
            // Held requests keep no answer of their own: finishHeld() supplies it.
            ++m_held;
            break;
    }
}

std::vector<bool> unlockAnswers(const QSignalSpy& finished) {
    std::vector<bool> values;
    for (const QList<QVariant>& arguments : finished)
        values.push_back(arguments.at(0).toBool());
    return values;
}

}  // namespace launcher::test
