#include "launcher/platform/DesktopOpener.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <utility>

namespace launcher::platform {

namespace {

// Often enough that a failure is told while the player still looks.
constexpr std::chrono::milliseconds POLL_INTERVAL{50};

// Looks at one opener now and then until it ends or its answer time is
// over; a child of the caller's context, so that it goes with it.
class OpenerWatch final : public QObject {
public:
    OpenerWatch(ChildProcess child, QObject* context, std::function<void(int)> failed,
                std::chrono::milliseconds answerTime)
        : QObject(context),
          m_child(std::move(child)),
          m_failed(std::move(failed)),
          m_deadline(answerTime) {
        connect(&m_poll, &QTimer::timeout, this, &OpenerWatch::look);
        m_poll.start(POLL_INTERVAL);
    }

    ~OpenerWatch() override { collectWhenEnded(std::move(m_child)); }

private:
    void look() {
        const auto ended = m_child.poll();
        if (ended && !ended.value() && !m_deadline.hasExpired())
            return;
        m_poll.stop();
        deleteLater();
        if (!ended || !ended.value())
            return;
        const std::int64_t status = *ended.value();
        if (status != OPENER_OPENED && m_failed)
            m_failed(static_cast<int>(status));
    }

    ChildProcess m_child;
    std::function<void(int)> m_failed;
    QDeadlineTimer m_deadline;
    QTimer m_poll;
};

}  // namespace

std::string openerEnded(int status) {
    if (status < 0)
        return std::string(DESKTOP_OPENER) + " was ended by signal " + std::to_string(-status);
    return std::string(DESKTOP_OPENER) + " ended with status " + std::to_string(status);
}

std::optional<SpawnError> startOpener(const std::vector<std::string>& command, QObject* context,
                                      std::function<void(int status)> failed,
                                      std::chrono::milliseconds answerTime) {
    SpawnOptions options = outlivingOptions();
    options.newSession = true;
    ChildProcess child;
    if (auto error = child.start(command, options))
        return error;
    new OpenerWatch(std::move(child), context, std::move(failed), answerTime);
    return std::nullopt;
}

}  // namespace launcher::platform
