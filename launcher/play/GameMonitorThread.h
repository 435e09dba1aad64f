#pragma once

#include "launcher/play/GameProcess.h"

#include <QThread>
#include <QVariant>

#include <chrono>
#include <memory>

namespace launcher {

// Watches the running game and reports its exit code once. Polling also
// collects the ended process, so no zombie stays behind. Interruption (the
// launcher quitting) ends the watch without a report and leaves the game
// running.
class GameMonitorThread final : public QThread {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds POLL_PERIOD{1000};

    explicit GameMonitorThread(std::shared_ptr<GameProcess> gameProgress,
                               std::chrono::milliseconds period = POLL_PERIOD);
    // A thread destroyed while it runs would end the process.
    ~GameMonitorThread() override;

    const std::shared_ptr<GameProcess>& gameProgress() const { return m_gameProgress; }

signals:
    // The exit code as a qint64; at most once.
    void EXIT_SIGNAL(const QVariant& code);

protected:
    void run() override;

private:
    // Sleeps one period, looking at the interruption request in between;
    // false when interrupted.
    bool sleepPeriod();

    const std::shared_ptr<GameProcess> m_gameProgress;
    const std::chrono::milliseconds m_period;
};

}  // namespace launcher
