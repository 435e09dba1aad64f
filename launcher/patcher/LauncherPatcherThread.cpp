#include "launcher/patcher/LauncherPatcherThread.h"

#include "launcher/core/UpdateLock.h"
#include "launcher/globals/Log.h"
#include "launcher/patcher/LauncherPatcher.h"
#include "launcher/patcher/PatcherErrors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace launcher::patcher {

namespace {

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
    emit statusUpdate(QString::fromLatin1(ERROR_STATUS));
    return false;
}

void LauncherPatcherThread::run() {
    emit playButtonEnabled(false);

    const bool locked = LOCK.acquireWaiting([this] { return isInterruptionRequested(); },
                                            [this] {
                                                logLine(
                                                    ":LauncherPatcher: Another launcher is "
                                                    "updating; waiting for it.");
                                                emit statusUpdate(QStringLiteral(
                                                    "Another launcher window is updating the "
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

    emit playButtonEnabled(true);
    emit patchFinished(*result);
}

}  // namespace launcher::patcher
