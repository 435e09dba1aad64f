#include "launcher/patcher/LauncherPatcherThread.h"

#include "launcher/globals/Log.h"
#include "launcher/patcher/LauncherPatcher.h"
#include "launcher/patcher/PatcherErrors.h"
#include "launcher/platform/UpdateLock.h"

#include <QPointer>
#include <QTimer>

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace launcher::patcher {

namespace {

// At most one batch of reports this often; new ones gather in between.
// Short enough that a person sees no delay.
constexpr std::chrono::milliseconds REPORT_BATCH_PAUSE{10};
// How long the run's end waits for the owner to take its last reports. The
// owner runs its event loop or asks the run to stop; a wait for the thread
// without either must not hang.
constexpr std::chrono::seconds REPORT_HANDOVER_LIMIT{5};

constexpr const char* ERROR_STATUS = "An error occurred while updating. Click Play to retry.";

std::string typeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// The report of an error that nothing handled; C++ keeps no trace of where
// it came from, so its kind and text stand in for a stack trace.
void reportUnexpected(const std::string& kind, const std::string& text) {
    logErrorLine(":LauncherPatcher: Unexpected error in the patch run: " + kind + ": " +
                 escapeControls(text));
}

}  // namespace

LauncherPatcherThread::LauncherPatcherThread(QString distribution, bool repair, QString token)
    : QThread(nullptr),
      m_distribution(std::move(distribution)),
      m_repair(repair),
      m_token(std::move(token)) {}

LauncherPatcherThread::~LauncherPatcherThread() {
    requestInterruption();
    wait();
}

void LauncherPatcherThread::queueReport(std::function<void()> report) {
    // The patcher run on the owner's thread itself reports at once.
    if (QThread::currentThread() == thread()) {
        report();
        return;
    }
    bool post = false;
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(m_reportsMutex);
        m_reports.push_back(std::move(report));
        if (m_lockstep)
            number = ++m_reportsQueued;
        // In lockstep the run waits for each report: there is no batch to
        // gather, so none waits for the pause.
        post = m_lockstep || !m_deliveryDue;
        m_deliveryDue = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, &LauncherPatcherThread::deliverReports,
                                  Qt::QueuedConnection);
    if (m_lockstep)
        awaitReportEmitted(number);
}

void LauncherPatcherThread::awaitReportEmitted(std::uint64_t report) {
    std::unique_lock lock(m_reportsMutex);
    while (m_reportsEmitted < report && !isInterruptionRequested())
        m_reportEmitted.wait_for(lock, REPORT_BATCH_PAUSE);
}

void LauncherPatcherThread::deliverReports() {
    // Set now, not after this batch: while a receiver runs an event loop of
    // its own, the reports go on arriving within it.
    QTimer::singleShot(REPORT_BATCH_PAUSE, this, [this] {
        {
            const std::lock_guard lock(m_reportsMutex);
            if (m_reports.empty()) {
                m_deliveryDue = false;
                return;
            }
        }
        deliverReports();
    });
    const QPointer<LauncherPatcherThread> alive(this);
    std::size_t waiting = 0;
    {
        const std::lock_guard lock(m_reportsMutex);
        waiting = m_reports.size();
    }
    // Only those that wait now: a run faster than its receivers must not
    // keep this thread from painting. One at a time from the front, so that
    // a delivery within a receiver's event loop goes on where this one is.
    for (; waiting > 0; --waiting) {
        std::function<void()> next;
        {
            const std::lock_guard lock(m_reportsMutex);
            if (m_reports.empty())
                break;
            next = std::move(m_reports.front());
            m_reports.pop_front();
            if (m_reports.empty())
                m_reportsTaken.notify_all();
        }
        next();
        if (!alive)
            return;
        if (m_lockstep) {
            {
                const std::lock_guard lock(m_reportsMutex);
                ++m_reportsEmitted;
            }
            m_reportEmitted.notify_all();
        }
    }
}

void LauncherPatcherThread::flushReports() {
    {
        const std::lock_guard lock(m_reportsMutex);
        if (m_reports.empty())
            return;
    }
    QMetaObject::invokeMethod(this, &LauncherPatcherThread::deliverReports, Qt::QueuedConnection);
}

void LauncherPatcherThread::awaitReportsTaken() {
    const auto giveUp = std::chrono::steady_clock::now() + REPORT_HANDOVER_LIMIT;
    std::unique_lock lock(m_reportsMutex);
    while (!m_reports.empty() && !isInterruptionRequested() &&
           std::chrono::steady_clock::now() < giveUp)
        m_reportsTaken.wait_for(lock, REPORT_BATCH_PAUSE);
}

void LauncherPatcherThread::setServices(PatcherServices services) {
    m_services = std::move(services);
}

std::optional<bool> LauncherPatcherThread::patch() {
    try {
        LauncherPatcher patcher(*this, m_distribution.toStdString(), m_repair,
                                m_token.toStdString(), m_services);
        return patcher.run();
    } catch (const PatchCancelled&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        reportUnexpected(typeName(typeid(error)), error.what());
    } catch (...) {
        reportUnexpected("unknown error", "");
    }
    report(&LauncherPatcherThread::statusUpdate, QString::fromLatin1(ERROR_STATUS));
    return false;
}

void LauncherPatcherThread::run() {
    runPatch();
    // `finished` is posted as this returns: the reports go ahead of it.
    flushReports();
    awaitReportsTaken();
}

void LauncherPatcherThread::runPatch() {
    report(&LauncherPatcherThread::playButtonEnabled, false);

    const bool locked =
        LOCK.acquireWaiting([this] { return isInterruptionRequested(); },
                            [this] {
                                logLine(
                                    ":LauncherPatcher: Another launcher is updating; "
                                    "waiting for it.");
                                report(&LauncherPatcherThread::statusUpdate,
                                       QStringLiteral("Another launcher window is updating the "
                                                      "game. Waiting for it to finish..."));
                            });
    if (!locked) {
        logLine(":LauncherPatcher: Cancelled.");
        return;
    }

    std::optional<bool> result;
    try {
        result = patch();
    } catch (...) {
        // An error while reporting another one: the lock still goes back.
        LOCK.release();
        return;
    }
    if (!result)
        logLine(":LauncherPatcher: Cancelled.");
    LOCK.release();
    if (!result)
        return;

    report(&LauncherPatcherThread::playButtonEnabled, true);
    report(&LauncherPatcherThread::patchFinished, *result);
}

}  // namespace launcher::patcher
