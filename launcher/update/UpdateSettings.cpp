#include "launcher/update/UpdateSettings.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/Settings.h"

#include <QMetaType>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace launcher {

namespace {

const QString CHANNEL_KEY = QString::fromLatin1(settings_keys::UPDATE_CHANNEL);
const QString INSTALL_ID_KEY = QString::fromLatin1(settings_keys::UPDATE_INSTALL_ID);
const QString SKIP_VERSIONS_KEY = QString::fromLatin1(settings_keys::UPDATE_SKIP_VERSIONS);

}  // namespace

QString updateChannel(QSettings& settings) {
    return launcherUpdateChannel(&settings);
}

void setBetaUpdates(QSettings& settings, bool enabled) {
    settings.setValue(CHANNEL_KEY, enabled ? QStringLiteral("beta") : QStringLiteral("stable"));
    logLine(":LauncherCore: Launcher update channel: " + updateChannel(settings).toStdString() +
            " (from next start)");
}

QString installId(QSettings& settings) {
    // Any non-empty form is kept as it is: the id only places this install in
    // a rollout, and a new one would move it to another bucket. An INI store
    // reads a value with commas as a list; its text is the entries so joined.
    const QVariant value = settings.value(INSTALL_ID_KEY, QString());
    const QString stored = value.typeId() == QMetaType::QStringList
                               ? value.toStringList().join(QStringLiteral(", "))
                               : value.toString();
    if (!stored.isEmpty())
        return stored;
    const QString made = QUuid::createUuid().toString(QUuid::Id128);
    settings.setValue(INSTALL_ID_KEY, made);
    return made;
}

QStringList skippedVersions(QSettings& settings) {
    // A plain string (how some stores give back a list of one) converts to
    // a list holding it.
    QStringList versions = settings.value(SKIP_VERSIONS_KEY, QStringList()).toStringList();
    versions.removeAll(QString());
    return versions;
}

void skipVersion(QSettings& settings, const QString& version) {
    QStringList versions = skippedVersions(settings);
    versions.append(version);
    std::sort(versions.begin(), versions.end());
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    settings.setValue(SKIP_VERSIONS_KEY, versions);
}

}  // namespace launcher
