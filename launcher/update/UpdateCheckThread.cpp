/*
 * Runs one launcher update check on a QThread. check() takes the manifest from the early fetch or
 * fetches it now, asks UpdateManifest::decide, logs the decision, and builds the result record. It
 * returns early for no update, for an installer already on disk, or for an optional update; for a
 * required one it downloads the installer. run() wraps check() so that an error result or an
 * exception becomes the record {"action": "none"}. It then emits progressVisible(false) and
 * finally checkFinished.
 */
#include "launcher/update/UpdateCheckThread.h"

#include "launcher/globals/JsonVariant.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/update/ManifestFetch.h"
#include "launcher/update/UpdateDownload.h"
#include "launcher/update/UpdateLocations.h"
#include "launcher/update/manifest/UpdateManifest.h"

#include <cmath>
#include <exception>

namespace launcher {
namespace {

using Json = UpdateManifest::Json;

std::string textMember(const Json& object, const char* name) {
    // A missing member or one that is not a string gives an empty string, so the log line and the
    // record never fail on a malformed entry.
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// ":LauncherUpdater: stable manifest for win64: 1.7.22 (min 1.7.0, rollout 50%): none"
std::string decisionLine(const std::string& channel, const std::optional<std::string>& platform,
                         const Json& manifest, const Json* offered, std::string_view action) {
    std::string line =
        ":LauncherUpdater: " + channel + " manifest for " + platform.value_or("no platform") + ": ";
    if (offered) {
        // The rollout is written with dump(), so it appears as JSON, for example "rollout 50%" for
        // the number 50.
        line += textMember(*offered, "version") + " (min " + textMember(*offered, "min_version") +
                ", rollout " + manifest.at("rollout").dump() + "%)";
    } else {
        line += "no entry";
    }
    return line + ": " + std::string(action);
}

}  // namespace

UpdateCheckThread::UpdateCheckThread(QString channel, QString installId, QStringList skipVersions,
                                     std::shared_ptr<EarlyManifestFetch> early,
                                     const UpdaterEnvironment& env)
    : m_channel(std::move(channel)),
      m_installId(std::move(installId)),
      m_skipVersions(std::move(skipVersions)),
      m_env(env) {
    // An early fetch made for another channel is dropped, and check() then fetches this channel
    // itself.
    if (early && QString::fromStdString(early->channel()) == m_channel)
        m_early = std::move(early);
}

UpdateCheckThread::~UpdateCheckThread() {
    // Asking for interruption lets a running download stop through its cancel callback; wait()
    // keeps the thread from outliving this object.
    requestInterruption();
    wait();
}

UpdateResult<QVariantMap> UpdateCheckThread::check() {
    using Result = UpdateResult<QVariantMap>;
    emit statusUpdate(QStringLiteral("Checking for launcher updates..."));
    const std::string channel = m_channel.toStdString();

    EarlyManifestFetch::Outcome fetched =
        m_early ? m_early->result() : updater::fetch_manifest(channel, m_env);
    if (!fetched)
        return Result::failure(fetched.error());
    if (m_early) {
        // elapsed() is in seconds and an absent value logs as 0 ms. For example, 0.2345 s gives
        // llround(234.5), logged as 235 ms.
        logLine(":LauncherUpdater: Manifest fetched at startup in " +
                std::to_string(std::llround(m_early->elapsed().value_or(0) * 1000)) + " ms");
    }
    const Json& manifest = fetched.value();

    const std::optional<std::string> platform = updater::current_platform(m_env);
    std::vector<std::string> skip;
    for (const QString& version : m_skipVersions)
        skip.push_back(version.toStdString());
    const UpdateManifest::Decision decision = UpdateManifest::decide(
        manifest, LAUNCHER_VERSION, platform, m_installId.toStdString(), skip);
    const Json& platforms = manifest.at("platforms");
    // The platform entry is looked up again only for the log line; with no platform it stays at
    // end() and is logged as "no entry".
    const auto offered = platform ? platforms.find(*platform) : platforms.end();
    logLine(decisionLine(channel, platform, manifest,
                         offered != platforms.end() ? &*offered : nullptr, decision.action));

    QVariantMap record{{"action", QString::fromUtf8(decision.action)}};
    // For no update the record holds only "action", just as the fallback record in run() does.
    if (decision.action == UpdateManifest::ACTION_NONE || !decision.entry)
        return record;
    const Json& entry = *decision.entry;
    const QString version = QString::fromStdString(textMember(entry, "version"));
    record.insert("version", version);
    record.insert("notes", QString::fromStdString(textMember(manifest, "notes")));
    record.insert("kind", QString::fromStdString(textMember(entry, "kind")));
    record.insert("entry", jsonToVariant(entry));

    // A matching installer already on disk is reused for optional and required updates alike, and
    // returns before any download signal is emitted.
    if (const auto path = updater::existing_download(entry, m_env)) {
        logLine(":LauncherUpdater: Launcher " + version.toStdString() + " is already downloaded");
        record.insert("path", QString::fromStdString(*path));
        return record;
    }
    // Optional updates are only reported; nothing is downloaded for them here.
    if (decision.action == UpdateManifest::ACTION_OPTIONAL)
        return record;

    emit updateFound(QVariantMap{{"version", version}});
    emit statusUpdate("Downloading launcher " + version + "...");
    emit progressUpdate(0);
    emit progressVisible(true);
    net::HttpSession session(m_env.sessionOptions());
    const auto downloaded = updater::download_update(
        session, entry, [this](int percent) { emit progressUpdate(percent); },
        [this] { return isInterruptionRequested(); }, m_env);
    // A failed download does not fail the check: the record keeps its action and version and gains
    // "error", so run() does not replace it with "none".
    if (downloaded) {
        record.insert("path", QString::fromStdString(downloaded.value()));
    } else {
        logLine(":LauncherUpdater: Download of the required update failed: " +
                escapeControls(downloaded.error().message));
        record.insert("error", QStringLiteral("download failed"));
    }
    return record;
}

void UpdateCheckThread::run() {
    std::string failure;
    QVariantMap record;
    try {
        auto checked = check();
        if (checked)
            record = checked.value();
        else
            failure = checked.error().message;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // check() always puts "action" in its record, so an empty record here means the check failed
    // or threw.
    if (record.isEmpty()) {
        logLine(":LauncherUpdater: Update check failed: " + escapeControls(failure));
        record = QVariantMap{{"action", QString::fromUtf8(UpdateManifest::ACTION_NONE)}};
    }
    // The progress bar is hidden before checkFinished, which is the last signal in every outcome.
    emit progressVisible(false);
    emit checkFinished(record);
}

}  // namespace launcher
