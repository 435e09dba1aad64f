/*
 * Opens and locates the launcher's settings store and reads the update channel from it. Each
 * function asks globals() for the loaded test environment. When there is one and `live` is false,
 * the store is that environment's INI file; otherwise it is the native per-user store under the
 * organization and application names. launcherUpdateChannel reads through the caller's QSettings,
 * or opens its own store for the length of the call.
 */
#include "launcher/globals/Settings.h"

#include "launcher/globals/globals.h"

#include <QMetaType>
#include <QStandardPaths>
#include <QVariant>

namespace launcher {

std::unique_ptr<QSettings> launcherSettings(bool live) {
    const auto& testEnvironment = globals().TEST_ENVIRONMENT;
    if (testEnvironment && !live) {
        return std::make_unique<QSettings>(QString::fromStdString(testEnvironment->settings_path()),
                                           QSettings::IniFormat);
    }
    // Native format with user scope puts the store where Qt keeps per-user settings on the
    // platform; for Linux, launcherSettingsFile rebuilds that same path.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(SETTINGS_ORGANIZATION),
                                       QString::fromLatin1(SETTINGS_APPLICATION));
}

QString launcherSettingsFile(bool live) {
    const auto& testEnvironment = globals().TEST_ENVIRONMENT;
    if (testEnvironment && !live)
        return QString::fromStdString(testEnvironment->settings_path());
    if (CURRENT_PLATFORM != Platform::Linux)
        return {};
    // Where Qt keeps a user's native settings on this system.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/%1/%2.conf")
               .arg(QString::fromLatin1(SETTINGS_ORGANIZATION),
                    QString::fromLatin1(SETTINGS_APPLICATION));
}

QString launcherUpdateChannel(QSettings* settings) {
    // Holds a store opened only for this call, which closes when the function returns; a caller's
    // object is never taken over.
    std::unique_ptr<QSettings> own;
    if (!settings) {
        own = launcherSettings();
        settings = own.get();
    }
    const QVariant value = settings->value(QString::fromLatin1(settings_keys::UPDATE_CHANNEL),
                                           QString::fromLatin1(DEFAULT_UPDATE_CHANNEL));
    // Only a text counts: a list or number that happens to convert to
    // "beta" is not a channel.
    if (value.typeId() == QMetaType::QString) {
        const QString channel = value.toString();
        // The comparison is case-sensitive and exact, so a stored value that differs only in case
        // or spacing matches nothing and falls back to the default.
        for (const char* known : UPDATE_CHANNELS) {
            if (channel == QLatin1String(known))
                return channel;
        }
    }
    return QString::fromLatin1(DEFAULT_UPDATE_CHANNEL);
}

}  // namespace launcher
