#pragma once

#include "launcher/update/UpdaterEnvironment.h"

#include <QThread>
#include <QVariantMap>

namespace launcher {

// Downloads an optional update's installer in the background, verified
// against the signed size and SHA-256, and reports its path (or "" after
// any failure, a cancel included) in `downloaded`, its last signal.
// Not final: the core's tests script its signals in a subclass.
class UpdateDownloadThread : public QThread {
    Q_OBJECT

public:
    // `entry`: the manifest's platform entry, as the check's record holds it.
    explicit UpdateDownloadThread(QVariantMap entry,
                                  const UpdaterEnvironment& env = updaterEnvironment());
    // Asks the thread to stop and waits for it.
    ~UpdateDownloadThread() override;

    const QVariantMap& entry() const { return m_entry; }

signals:
    void downloaded(const QString& path);

protected:
    void run() override;

private:
    QVariantMap m_entry;
    UpdaterEnvironment m_env;
};

}  // namespace launcher
