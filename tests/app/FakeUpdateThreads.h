#pragma once

// A scripted update service for the core's tests: the real thread classes
// with their own signals, whose run() (or install()) plays a script that
// the test gives. Every thread the core asks for is recorded.

#include "launcher/app/UpdateServices.h"
#include "launcher/update/UpdateCheckThread.h"
#include "launcher/update/UpdateDownloadThread.h"
#include "launcher/update/UpdateInstallThread.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace launcher::test {

// Holds a script until the test opens it. A worker that honours
// interruption also gives up when asked to stop.
class Gate {
public:
    void open() { m_open = true; }
    bool isOpen() const { return m_open; }
    // Waits until open (or, when `honourInterruption`, until `thread` is
    // asked to stop); answers whether it was opened.
    bool pass(const QThread& thread, bool honourInterruption = true) const;

private:
    std::atomic<bool> m_open{false};
};

class FakeCheckThread final : public UpdateCheckThread {
public:
    using Script = std::function<void(FakeCheckThread&)>;
    FakeCheckThread(const QString& channel, const QString& installId, const QStringList& skip,
                    std::shared_ptr<EarlyManifestFetch> early, Script script);
    ~FakeCheckThread() override;

    // The last two signals of every check.
    void finish(const QVariantMap& result);
    // Runs `watcher` on the thread before the script: after the core made
    // its connections and started the thread, before anything is emitted.
    void addWatcher(Script watcher);

protected:
    void run() override;

private:
    Script m_script;
    std::vector<Script> m_watchers;
};

class FakeDownloadThread final : public UpdateDownloadThread {
public:
    using Script = std::function<void(FakeDownloadThread&)>;
    FakeDownloadThread(const QVariantMap& entry, Script script);
    ~FakeDownloadThread() override;

protected:
    void run() override;

private:
    Script m_script;
};

class FakeInstallThread final : public UpdateInstallThread {
public:
    using Script = std::function<updater::InstallResult(FakeInstallThread&)>;
    FakeInstallThread(const QString& path, const QString& kind, const QString& version, qint64 size,
                      const QString& sha256, bool quiet, Script script);
    ~FakeInstallThread() override;

    updater::InstallResult install() override;

    qint64 size;
    QString sha256;

private:
    Script m_script;
};

// The update service as the core sees it, with what it was asked.
struct FakeUpdateService {
    bool canSelfUpdate = true;
    // One script per check, in order; a check beyond them finds nothing.
    std::deque<FakeCheckThread::Script> checks;
    FakeDownloadThread::Script download;
    FakeInstallThread::Script install;
    // Watchers of the check numbered by the key (0 is the first), handed
    // to its thread when the core asks for it.
    std::multimap<std::size_t, FakeCheckThread::Script> checkWatchers;
    // When set, makes the install threads in place of the scripted ones.
    decltype(UpdateServices::makeInstallThread) installFactory;
    QMessageBox::StandardButton answer = QMessageBox::No;

    struct Question {
        QWidget* parent;
        QString title;
        QString text;
    };
    std::vector<QPointer<FakeCheckThread>> checkThreads;
    std::vector<std::shared_ptr<EarlyManifestFetch>> earlyFetches;
    std::vector<QPointer<FakeDownloadThread>> downloadThreads;
    std::vector<QPointer<FakeInstallThread>> installThreads;
    std::vector<Question> questions;
    std::vector<std::vector<std::string>> cleanups;
    int splashDismissals = 0;

    // Services over this object, with timings short enough for tests.
    UpdateServices services();
};

// The timings of the tests: the same order, a fraction of the length.
UpdateTimings shortTimings();

// Check results.
QVariantMap noUpdate();
// An update's record; `path` and `error` only when given.
QVariantMap updateRecord(const char* action, const QString& version, const QString& path = {},
                         const QString& error = {});

}  // namespace launcher::test
