#pragma once

#include "launcher/play/PatchControl.h"

#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace launcher::test {

// A patcher thread with the real one's signals and needsLogin, whose run the
// test scripts: it starts like a real run (Play disabled, a status text, the
// manifest's "exec"), then waits until the test says how it ends, or until
// interruption, which cancels it like a real run: no further signal.
class FakePatcherThread final : public QThread {
    Q_OBJECT

public:
    enum class End { Succeed, Fail, NeedsLogin };

    explicit FakePatcherThread(PatchRequest request);
    ~FakePatcherThread() override;

    const PatchRequest& request() const { return m_request; }
    bool needsLogin() const { return m_needsLogin.load(); }

    // Lets the run end this way.
    void finishWith(End end);
    // The interruption comes after the run's last checkpoint: the run goes
    // on to the end that finishWith gives.
    void ignoreInterruption() { m_ignoresInterruption = true; }

signals:
    void progressUpdate(int percent);
    void progressVisible(bool visible);
    void statusUpdate(const QString& text);
    void serverVersion(const QString& label);
    void showRelease(bool show);
    void playButtonEnabled(bool enabled);
    void manifestLoaded(const QVariantMap& info);
    void patchFinished(bool result);

protected:
    void run() override;

private:
    const PatchRequest m_request;
    std::atomic<bool> m_needsLogin{false};
    std::atomic<bool> m_ignoresInterruption{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<End> m_end;
};

}  // namespace launcher::test
