#pragma once

#include "launcher/update/EarlyManifestFetch.h"
#include "launcher/update/UpdateError.h"
#include "launcher/update/UpdaterEnvironment.h"

#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>

namespace launcher {

// One launcher update check: takes the channel's verified manifest (from
// the early fetch or fetched now), decides, reuses a matching installer on
// disk or downloads a required one, and reports one result record in
// checkFinished, its last signal. It fails open: any failure before a
// download is the record {"action": "none"} and a log line.
//
// Result record: "action" always; "version", "notes", "kind" and "entry"
// (the manifest's platform entry, unchanged) for an update; "path" when the
// installer is on disk; "error" "download failed" when a required download
// failed.
// Not final: the core's tests script its signals in a subclass.
class UpdateCheckThread : public QThread {
    Q_OBJECT

public:
    // `early` is kept only when it was made for `channel`.
    UpdateCheckThread(QString channel, QString installId, QStringList skipVersions,
                      std::shared_ptr<EarlyManifestFetch> early = nullptr,
                      const UpdaterEnvironment& env = updaterEnvironment());
    // Asks the thread to stop and waits for it.
    ~UpdateCheckThread() override;

    const QString& channel() const { return m_channel; }
    const QString& installId() const { return m_installId; }
    const QStringList& skipVersions() const { return m_skipVersions; }
    const std::shared_ptr<EarlyManifestFetch>& early() const { return m_early; }

    // The check itself, on the calling thread: the record, or the failure
    // that came before any download.
    UpdateResult<QVariantMap> check();

signals:
    void statusUpdate(const QString& text);
    void progressUpdate(int percent);
    void progressVisible(bool visible);
    void updateFound(const QVariantMap& info);
    void checkFinished(const QVariantMap& result);

protected:
    void run() override;

private:
    QString m_channel;
    QString m_installId;
    QStringList m_skipVersions;
    std::shared_ptr<EarlyManifestFetch> m_early;
    UpdaterEnvironment m_env;
};

}  // namespace launcher
