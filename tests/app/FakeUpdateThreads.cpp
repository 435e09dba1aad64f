/*
 * Implements the scripted update threads and the fake service that hands them to the core under
 * test. services() returns callbacks that capture this object, so the FakeUpdateService must
 * outlive every service it returned. Each factory picks the next queued script or a default, makes
 * the real thread subclass around it, and records a QPointer for the test to inspect. Check
 * threads run their watchers and then their script, download threads run their script, and install
 * threads answer install() from theirs.
 */
#include "tests/app/FakeUpdateThreads.h"

#include <utility>

namespace launcher::test {

// Polls every 5 ms because open() only sets an atomic flag and wakes nobody. With
// honourInterruption false it waits until opened, however long that takes.
bool Gate::pass(const QThread& thread, bool honourInterruption) const {
    while (!m_open) {
        if (honourInterruption && thread.isInterruptionRequested())
            return false;
        QThread::msleep(5);
    }
    return true;
}

FakeCheckThread::FakeCheckThread(const QString& channel, const QString& installId,
                                 const QStringList& skip, std::shared_ptr<EarlyManifestFetch> early,
                                 Script script)
    : UpdateCheckThread(channel, installId, skip, std::move(early)), m_script(std::move(script)) {}

// The script belongs to this class: it must end before the base goes.
FakeCheckThread::~FakeCheckThread() {
    // Asking for interruption lets a script held in Gate::pass give up, so the wait below can end.
    requestInterruption();
    wait();
}

void FakeCheckThread::finish(const QVariantMap& result) {
    // Hides the progress indicator before reporting, the same order every check here follows.
    emit progressVisible(false);
    emit checkFinished(result);
}

void FakeCheckThread::addWatcher(Script watcher) {
    m_watchers.push_back(std::move(watcher));
}

void FakeCheckThread::run() {
    // Watchers run on the worker thread before the script emits anything, so connections they make
    // are in place for its first signal.
    for (const Script& watcher : m_watchers)
        watcher(*this);
    m_script(*this);
}

FakeDownloadThread::FakeDownloadThread(const QVariantMap& entry, Script script)
    : UpdateDownloadThread(entry), m_script(std::move(script)) {}

FakeDownloadThread::~FakeDownloadThread() {
    requestInterruption();
    wait();
}

void FakeDownloadThread::run() {
    m_script(*this);
}

FakeInstallThread::FakeInstallThread(const QString& path, const QString& kind,
                                     const QString& version, qint64 size, const QString& sha256,
                                     bool quiet, Script script)
    : UpdateInstallThread(path, kind, version, size, sha256, quiet),
      size(size),
      sha256(sha256),
      m_script(std::move(script)) {}

FakeInstallThread::~FakeInstallThread() {
    // Makes no interruption request: the install script runs to its end, and the wait only keeps
    // it from outliving its members.
    wait();
}

updater::InstallResult FakeInstallThread::install() {
    return m_script(*this);
}

UpdateTimings shortTimings() {
    UpdateTimings timings;
    timings.startupGraceMs = 300;
    timings.healthyAfterMs = 100;
    timings.cleanupAfterMs = 300;
    timings.windowHandoffMs = 200;
    // A worker slow to stop on a loaded machine must not end the test's
    // process, which would end it with code 0 before its checks.
    timings.threadStopWaitMs = 60'000;
    return timings;
}

UpdateServices FakeUpdateService::services() {
    UpdateServices services;
    services.timings = shortTimings();
    services.canSelfUpdate = [this] { return canSelfUpdate; };
    services.makeCheckThread = [this](const QString& channel, const QString& installId,
                                      const QStringList& skip,
                                      std::shared_ptr<EarlyManifestFetch> early) {
        // This is the default for a check beyond the queued scripts: it reports that it is
        // checking, then finds no update.
        FakeCheckThread::Script script = [](FakeCheckThread& thread) {
            emit thread.statusUpdate(QStringLiteral("Checking for launcher updates..."));
            thread.finish(noUpdate());
        };
        if (!checks.empty()) {
            script = std::move(checks.front());
            checks.pop_front();
        }
        // Recorded even when null, so earlyFetches stays index for index with checkThreads.
        earlyFetches.push_back(early);
        auto thread = std::make_unique<FakeCheckThread>(channel, installId, skip, std::move(early),
                                                        std::move(script));
        // Before the push below, checkThreads.size() is the number of earlier checks, so the third
        // check takes the watchers under key 2. They are erased once handed over, so none runs on
        // a later check.
        auto [first, last] = checkWatchers.equal_range(checkThreads.size());
        for (auto watcher = first; watcher != last; ++watcher)
            thread->addWatcher(watcher->second);
        checkWatchers.erase(first, last);
        checkThreads.emplace_back(thread.get());
        return std::unique_ptr<UpdateCheckThread>(std::move(thread));
    };
    services.makeDownloadThread = [this](const QVariantMap& entry) {
        // Every download thread gets its own copy of the same script.
        auto thread = std::make_unique<FakeDownloadThread>(entry, download);
        downloadThreads.emplace_back(thread.get());
        return std::unique_ptr<UpdateDownloadThread>(std::move(thread));
    };
    services.makeInstallThread = [this](const QString& path, const QString& kind,
                                        const QString& version, qint64 size, const QString& sha256,
                                        bool quiet) {
        // Threads from a factory are not recorded in installThreads.
        if (installFactory)
            return installFactory(path, kind, version, size, sha256, quiet);
        auto thread =
            std::make_unique<FakeInstallThread>(path, kind, version, size, sha256, quiet, install);
        installThreads.emplace_back(thread.get());
        return std::unique_ptr<UpdateInstallThread>(std::move(thread));
    };
    services.askQuestion = [this](QWidget* parent, const QString& title, const QString& text) {
        // Records the question and gives the preset answer, which is No unless the test changed
        // it.
        questions.push_back({parent, title, text});
        return answer;
    };
    services.cleanupPreviousInstall = [this](const std::vector<std::string>& keep) {
        cleanups.push_back(keep);
    };
    services.dismissSplash = [this] { ++splashDismissals; };
    return services;
}

QVariantMap noUpdate() {
    return {{QStringLiteral("action"), QStringLiteral("none")}};
}

QVariantMap updateRecord(const char* action, const QString& version, const QString& path,
                         const QString& error) {
    QVariantMap entry{
        {"version", version},
        {"min_version", QStringLiteral("1.0.0")},
        {"kind", QStringLiteral("nsis")},
        {"url", QStringLiteral("https://download.localhost/launcher_%1.exe").arg(version)},
        {"sha256", QString(64, QLatin1Char('a'))},
        {"size", qlonglong(123456)}};
    QVariantMap record{{"action", QString::fromLatin1(action)},
                       {"version", version},
                       {"notes", QString()},
                       {"kind", QStringLiteral("nsis")},
                       {"entry", entry}};
    // An empty path or error adds no key at all, rather than an empty value.
    if (!path.isEmpty())
        record.insert(QStringLiteral("path"), path);
    if (!error.isEmpty())
        record.insert(QStringLiteral("error"), error);
    return record;
}

}  // namespace launcher::test
