/*
 * Starts a manifest fetch on a detached background thread at construction and lets callers block
 * for its outcome later. The object and the thread share one State through a shared pointer, so
 * the state stays alive while the thread runs even if the object is destroyed first. The thread
 * stores the outcome and the elapsed seconds together under the mutex, then notifies. result()
 * waits for that, while elapsed() only reads.
 */
#include "launcher/update/EarlyManifestFetch.h"

#include "launcher/net/HttpSession.h"
#include "launcher/update/ManifestFetch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* THREAD_NAME = "EarlyManifestFetch";
// Linux keeps 15 characters of a thread's name.
constexpr std::size_t LINUX_THREAD_NAME_MAX = 15;

void nameThisThread() {
    const std::string name = EarlyManifestFetch::threadName();
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name.c_str());
#elif defined(__APPLE__)
    pthread_setname_np(name.c_str());
#endif
}

}  // namespace

struct EarlyManifestFetch::State {
    std::string channel;
    UpdaterEnvironment env;
    Clock::time_point started;

    mutable std::mutex mutex;
    mutable std::condition_variable finished;
    std::optional<Outcome> outcome;  // set once, under the mutex
    std::optional<double> elapsed;
};

EarlyManifestFetch::EarlyManifestFetch(std::string channel, const UpdaterEnvironment& env)
    : m_state(std::make_shared<State>()) {
    m_state->channel = std::move(channel);
    m_state->env = env;
    // Taken before the thread starts, so the elapsed time includes the thread's start-up.
    m_state->started = Clock::now();
    // libcurl's process-wide set-up is not thread-safe: it runs here, before
    // the thread exists.
    net::HttpSession::initialiseLibrary();
    std::thread([state = m_state] {
        nameThisThread();
        Outcome outcome = updater::fetch_manifest(state->channel, state->env);
        const std::chrono::duration<double> took = Clock::now() - state->started;
        {
            const std::lock_guard lock(state->mutex);
            state->outcome = std::move(outcome);
            state->elapsed = took.count();
        }
        state->finished.notify_all();
    }).detach();
}

EarlyManifestFetch::~EarlyManifestFetch() = default;

const std::string& EarlyManifestFetch::channel() const {
    return m_state->channel;
}

EarlyManifestFetch::Outcome EarlyManifestFetch::result() const {
    std::unique_lock lock(m_state->mutex);
    // The predicate covers spurious wake-ups and calls made after the notification already fired.
    // The call blocks until the fetch returns, with no time limit.
    m_state->finished.wait(lock, [this] { return m_state->outcome.has_value(); });
    // Returns a copy, so every call gets the same outcome.
    return *m_state->outcome;
}

std::optional<double> EarlyManifestFetch::elapsed() const {
    // Empty until the fetch ends; this call does not wait.
    const std::lock_guard lock(m_state->mutex);
    return m_state->elapsed;
}

std::string EarlyManifestFetch::threadName() {
#if defined(__linux__)
    // The full name has 18 characters, so Linux gets "EarlyManifestFe".
    return std::string(THREAD_NAME).substr(0, LINUX_THREAD_NAME_MAX);
#else
    return THREAD_NAME;
#endif
}

}  // namespace launcher
