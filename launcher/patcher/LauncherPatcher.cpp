/*
 * Runs one patch of the game files and reports every step to the owning LauncherPatcherThread.
 * run() first authorizes the login token at the download server, then _run() fetches patcher.json
 * for the first platform that has one, checks release notes, hands each listed file to a
 * FileDownloader, saves the hash cache and, only when every file succeeded, removes obsolete
 * files. The hash cache is read on another thread from construction on and waited for at its first
 * use; in a repair run that first use also empties it. fetch() and _fetch_once() do the downloads:
 * each attempt streams into "<dest>.part", hashes it when a check is given, and moves it over the
 * destination. The outOfSpace flag, set by any write error, stops retries, stops the file loop and
 * decides the final status.
 */
#include "launcher/patcher/LauncherPatcher.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/patcher/FileDownloader.h"
#include "launcher/patcher/LauncherPatcherThread.h"
#include "launcher/patcher/LauncherPlaces.h"
#include "launcher/patcher/ManifestValues.h"
#include "launcher/patcher/ObsoleteFiles.h"
#include "launcher/patcher/OsFile.h"
#include "launcher/patcher/PatcherErrors.h"
#include "launcher/patcher/PatcherPlatform.h"
#include "launcher/patcher/ReleaseNotes.h"
#include "launcher/patcher/SafePaths.h"
#include "launcher/patcher/Sha256.h"
#include "launcher/text/Ascii.h"
#include "launcher/text/Escape.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace launcher::patcher {

namespace {

using Clock = std::chrono::steady_clock;

// Shown when the gate or the manifest cannot be reached, or answers with an error status other
// than a refusal.
constexpr const char* UNREACHABLE = "Could not reach the download server. Click Play to retry.";
constexpr const char* REFUSED =
    "This account can not download these game files. Log in again, or ask staff for access.";
// The wait between retries is cut into 100 ms steps so a stop is noticed within a tenth of a
// second; a RETRY_DELAY of 5 would give 50 steps.
constexpr int PAUSE_STEPS = RETRY_DELAY * 10;
constexpr std::chrono::milliseconds PAUSE_STEP{100};

net::SessionOptions patcherSessionOptions() {
    net::SessionOptions options;
    options.userAgent = HTTP_USER_AGENT;
    // Patcher requests follow redirects to https only, also in development
    // mode.
    options.allowHttpRedirects = false;
    return options;
}

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// Joins names with ", " and no trailing separator; {"a", "b"} gives "a, b", and an empty list
// gives "".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

// The "reason" of a refusal by the gate; empty when the body is not a JSON
// object or has none.
std::string refusalReason(const std::string& body) {
    // A body that is not JSON throws a parse error, which is caught here and gives no reason.
    nlohmann::ordered_json reply;
    try {
        reply = parseOrdered(body);
    } catch (const nlohmann::ordered_json::exception&) {
        return {};
    }
    if (!reply.is_object())
        return {};
    const auto reason = reply.find("reason");
    if (reason == reply.end())
        return {};
    // A reason that is not a string is logged in its JSON form, so 42 becomes "42".
    return reason->is_string() ? reason->get<std::string>() : reason->dump();
}

// The manifest's text for a key; other JSON values in their JSON form.
std::string textOf(const nlohmann::ordered_json& object, const char* key, const char* absent) {
    const auto found = object.find(key);
    if (found == object.end())
        return absent;
    // A missing key gives `absent`, so a manifest without "server-version" reports version
    // "-unset".
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// A Content-Length as a whole number; 0 when it is missing or empty.
std::uint64_t contentLength(const net::Headers& headers) {
    const auto header = net::findHeader(headers, "Content-Length");
    if (!header)
        return 0;
    std::string_view text(*header);
    // Only spaces and tabs are trimmed from either end; "  12\t" reads as 12.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        // The bound is tested before the multiply, so value * 10 + 9 can never wrap; "12a" or a
        // 25-digit length throws instead of giving a wrong size.
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            // Escaped where it is logged, like every error's text.
            throw std::invalid_argument("Content-Length is not a whole number: '" + *header + "'");
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    // Bytes as MiB with two decimals: 1572864 gives "1.50".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

}  // namespace

// Reads the hash cache on a separate thread, which runs while the gate and manifest requests are
// made. It then picks the candidate platforms (asking about Apple Silicon only on a Mac, through
// the service override when one is given) and starts on the first of them.
LauncherPatcher::LauncherPatcher(LauncherPatcherThread& thread, std::string distribution_,
                                 bool repair_, std::string token_, PatcherServices services)
    : _thread(thread),
      distribution(std::move(distribution_)),
      token(std::move(token_)),
      repair(repair_),
      session(patcherSessionOptions()),
      system(services.platform),
      m_services(std::move(services)) {
    logLine(std::string(":LauncherPatcher: Initializing...") +
            (repair ? " (repair: re-checking every file)" : ""));
    has_multifile_patch_support = exists(patcher_binary(system));
    // share() makes the future copyable and lets get() be called more than once, which hashCache()
    // does at every use.
    m_hashCacheRead = std::async(std::launch::async, [platform = system] {
                          return std::make_unique<HashCache>(HASH_CACHE_FILE, platform);
                      }).share();
    const bool appleSilicon =
        system == Platform::Mac &&
        (m_services.appleSilicon ? m_services.appleSilicon() : is_apple_silicon(system));
    platforms = patcher_platforms(system, appleSilicon);
    // A host given in the services replaces the one derived from the distribution.
    host = m_services.downloadHost.empty() ? download_host(distribution) : m_services.downloadHost;
    setPlatform(platforms.front());
    const auto& testEnvironment = globals().TEST_ENVIRONMENT;
    m_launcherPlaces = launcherPlaces(testEnvironment ? &*testEnvironment : nullptr);
}

// ---- the run ----

bool LauncherPatcher::run() {
    // A refused or failed authorization ends the run before any manifest request, with the server
    // version shown as unavailable.
    update_status("Obtaining version info...");
    const std::string refused = authorize();
    if (!refused.empty()) {
        _thread.report(&LauncherPatcherThread::serverVersion, QStringLiteral("Server N/A"));
        update_status(refused);
        return false;
    }
    bool result = false;
    // The inner handler turns NeedsLogin into a status and a login request. The outer one hides
    // the progress bar for any other exception (a stop, a manifest error) before passing it on, so
    // the bar is hidden on every way out.
    try {
        try {
            result = _run();
        } catch (const NeedsLogin&) {
            logLine(std::string(":LauncherPatcher: The download server needs a login") +
                    (token.empty() ? "; patching after the next one."
                                   : " again (this login's cookie ran out)."));
            _thread.setNeedsLogin();
            update_status(token.empty() ? "Log in and click Play to download the latest game files."
                                        : "Your login has expired. Click Play to log in again.");
            result = false;
        }
    } catch (...) {
        set_progress_visible(false);
        throw;
    }
    set_progress_visible(false);
    return result;
}

bool LauncherPatcher::_run() {
    const auto fetched = fetchPatchJson();
    if (!fetched) {
        logLine(":LauncherPatcher: Error fetching " + patch_json_url + ": " +
                escapeControls(fetched.error()));
        _thread.report(&LauncherPatcherThread::serverVersion, QStringLiteral("Server N/A"));
        update_status(UNREACHABLE);
        return false;
    }
    const auto& patchJson = fetched.value().document;
    if (!patchJson.is_object())
        throw ManifestError("patcher.json is not a JSON object");

    const auto exec = patchJson.find("exec");
    QVariantMap info;
    // A missing or non-string "exec" is reported as an empty string.
    info.insert(QStringLiteral("exec"), exec != patchJson.end() && exec->is_string()
                                            ? qtext(exec->get<std::string>())
                                            : QString());
    _thread.report(&LauncherPatcherThread::manifestLoaded, info);

    // A named distribution is shown as the version instead of the manifest's "server-version".
    const std::string version =
        distribution.empty() ? textOf(patchJson, "server-version", "-unset") : distribution;
    _handleReleaseNotes(version);
    _thread.report(&LauncherPatcherThread::serverVersion, qtext("Server v" + version));

    // An object's members were read into the list; any other value stays in
    // the document.
    const auto found = patchJson.find("files");
    if (found != patchJson.end() && !found->is_object())
        throw ManifestError("\"files\" in patcher.json is not a JSON object");
    const ManifestFiles& files = fetched.value().files;

    std::vector<std::string> failed;
    // When checking throws, the cache is saved only if it was used. Otherwise hashCache() would
    // wait for the read and, in a repair, clear the cache with nothing new to keep.
    try {
        failed = check_for_updates(files);
    } catch (...) {
        // A cache never read has nothing new to keep.
        if (m_hashCacheUsed)
            hashCache().save();
        throw;
    }
    hashCache().save();

    // Checked before the failure list because the loop stops at the first out-of-space error, so
    // the list names only the files checked up to then.
    if (outOfSpace) {
        update_status("No space left on device!");
        return false;
    }
    if (!failed.empty()) {
        logLine(":LauncherPatcher: Failed to update: " + escapeControls(joined(failed)));
        update_status(std::to_string(failed.size()) +
                      " file(s) failed to update. Click Play to retry.");
        return false;
    }
    // Reached only when every file succeeded, so a partly updated game keeps the files the new
    // manifest no longer lists.
    remove_obsolete_files(files);
    logLine(":LauncherPatcher: Up to date.");
    if (repair) {
        const std::size_t fixed = fixedFiles.size();
        logLine(":LauncherPatcher: Repair re-downloaded " + std::to_string(fixed) +
                " file(s): " + escapeControls(joined(fixedFiles)));
        update_status(fixed > 0 ? "Repair complete: " + std::to_string(fixed) +
                                      " damaged or missing file(s) replaced."
                                : std::string("Repair complete: every game file is OK."));
    } else {
        update_status(" ");
    }
    return true;
}

// Each entry's FileDownloader does all the work in its constructor. An entry that failed goes into
// the returned list, and one that was replaced goes into fixedFiles for the repair summary. After
// an out-of-space error the remaining entries are neither checked nor listed as failed.
std::vector<std::string> LauncherPatcher::check_for_updates(const ManifestFiles& files) {
    const int total = static_cast<int>(files.size());
    if (total == 0) {
        logLine(":LauncherPatcher: No files in patchJson to update.");
        return {};
    }
    // Filled before the loop so the downloaders can ask isRootEntryName while they work.
    noteRootEntries(files);
    std::vector<std::string> failed;
    const std::string ofTotal = " / " + std::to_string(total);
    // One string is refilled for every file, e.g. "Checking files for updates (File 3 / 120)...".
    std::string status;  // built in place for every file
    int counter = 0;
    for (const ManifestEntry& entry : files) {
        ++counter;
        check_cancelled();
        status = repair ? "Repairing: checking file " : "Checking files for updates (File ";
        status += std::to_string(counter);
        status += ofTotal;
        status += repair ? "..." : ")...";
        update_status(status);
        const FileDownloader downloader(*this, get_filename(entry.name), entry, counter, total);
        if (!downloader.success)
            failed.emplace_back(entry.name);
        else if (downloader.changed)
            fixedFiles.emplace_back(entry.name);
        if (outOfSpace)
            break;
    }
    return failed;
}

HashCache& LauncherPatcher::hashCache() {
    // A read that failed rethrows its own error at every use.
    HashCache& cache = *m_hashCacheRead.get();
    if (!m_hashCacheUsed) {
        m_hashCacheUsed = true;
        // A repair checks every file again. One that ends before it hashes
        // anything leaves the file as it was, which holds as much as before.
        if (repair)
            cache.clear();
    }
    return cache;
}

// The part after the last '/': "data/a.pak" gives "a.pak", a name without a slash is returned
// whole, and "dir/" gives "".
std::string LauncherPatcher::get_filename(std::string_view file_name) {
    const auto slash = file_name.rfind('/');
    return std::string(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
}

void LauncherPatcher::check_cancelled() const {
    // Called between files, between retry pauses and from every request's cancelled callback, so a
    // stop ends the run as a PatchCancelled exception.
    if (_thread.isInterruptionRequested())
        throw PatchCancelled();
}

void LauncherPatcher::update_progress(int percentage) {
    _thread.report(&LauncherPatcherThread::progressUpdate, percentage);
}

void LauncherPatcher::set_progress_visible(bool visible) {
    _thread.report(&LauncherPatcherThread::progressVisible, visible);
}

void LauncherPatcher::update_status(const std::string& status) {
    _thread.report(&LauncherPatcherThread::statusUpdate, qtext(status));
}

std::string LauncherPatcher::foldedName(const std::string& name) const {
    // On Linux names must match exactly; elsewhere they are compared ASCII-lower-cased, so
    // "Game.EXE" and "game.exe" count as the same entry.
    return system == Platform::Linux ? name : text::asciiLowered(name);
}

// Collects the manifest entries that lie directly in the game folder, in folded form. The entry's
// path is joined to the last segment of its name, so path "bin" with name "x.dll" gives
// "bin/x.dll" (not a root entry), while an empty path with name "data/a.pak" gives "a.pak" (a root
// entry).
void LauncherPatcher::noteRootEntries(const ManifestFiles& files) {
    m_rootEntries.clear();
    for (const ManifestEntry& entry : files) {
        std::string path = get_filename(entry.name);
        if (!entry.path.empty())
            path = std::string(entry.path) + "/" + path;
        const std::string normalised = normaliseRelative(path);
        if (normalised.find('/') == std::string::npos)
            m_rootEntries.insert(foldedName(normalised));
    }
}

bool LauncherPatcher::isRootEntryName(const std::string& name) const {
    return m_rootEntries.count(foldedName(name)) > 0;
}

bool LauncherPatcher::isLauncherPlace(std::string_view normalisedPath) const {
    return patcher::isLauncherPlace(normalisedPath, m_launcherPlaces);
}

// ---- release notes ----

void LauncherPatcher::_handleReleaseNotes(const std::string& serverVersion) {
    // With no saved version, the server's version is written and its notes are shown at once.
    // Treating it as saved keeps the check below from showing them a second time.
    std::string saved = readSavedVersion();
    if (saved.empty()) {
        logLine(":LauncherPatcher: Creating version.txt and showing latest notes.");
        _writeVersion(serverVersion);
        _thread.report(&LauncherPatcherThread::showRelease, true);
        saved = serverVersion;
    }

    const std::string url = m_services.releaseFeedUrl.empty() ? globals().URL_RELEASE_NOTES_FEED_API
                                                              : m_services.releaseFeedUrl;
    const auto result = session.get(url, requestOptions(url, MAX_RELEASE_FEED_BYTES));
    std::optional<std::string> failure;
    std::string feedVersion;
    if (!result) {
        failure = escapeControls(result.error->message);
    } else if (result.response.status >= 400 && result.response.status <= 599) {
        failure = escapeControls(net::statusError(result.response)->message);
    } else {
        const auto parsed = releaseFeedVersion(result.response.body);
        if (parsed)
            feedVersion = parsed.value();
        else
            failure = parsed.error();
    }
    if (failure) {
        logLine(":LauncherPatcher: Failed to fetch release notes feed: " + *failure);
        return;
    }
    // Versions "dev" and "test" never show notes beyond the first-run case above.
    if (serverVersion == "dev" || serverVersion == "test")
        return;
    // Notes are shown only when the server runs the feed's newest version and it differs from the
    // saved one. Writing it means the next run shows nothing.
    if (serverVersion == feedVersion && serverVersion != saved) {
        _writeVersion(serverVersion);
        _thread.report(&LauncherPatcherThread::showRelease, true);
    }
}

void LauncherPatcher::_writeVersion(const std::string& version) {
    // A failed write is only logged, so the notes may be shown again on a later run.
    if (auto error = writeVersionFile(version))
        logLine(":LauncherPatcher: Could not write version.txt: " + error->message);
}

// ---- obsolete files ----

void LauncherPatcher::remove_obsolete_files(const ManifestFiles& files) {
    // The removals also drop the removed files' cache entries, so the cache is saved after both
    // kinds of removal.
    removeObsoletePhaseFiles(files, hashCache(), system);
    if (system == Platform::Mac && distribution.empty())
        remove_mac_module_build(files);
    hashCache().save();
}

void LauncherPatcher::remove_mac_module_build(const ManifestFiles& files) {
    removeMacModuleBuild(files, hashCache(), system);
}

// ---- download server and manifest ----

net::TlsTrust LauncherPatcher::trustFor(const std::string& url) const {
    // A trust function in the services replaces the one derived from the URL.
    return m_services.trust ? m_services.trust(url) : tls_verify(url);
}

net::RequestOptions LauncherPatcher::requestOptions(const std::string& url,
                                                    std::size_t maxBody) const {
    net::RequestOptions options;
    options.trust = trustFor(url);
    // Lets the session get the trust for any other target URL it reaches, by the same rule as the
    // first URL.
    options.trustFor = [this](std::string_view target) { return trustFor(std::string(target)); };
    options.connectTimeout = REQUEST_TIMEOUT.connect;
    options.silenceTimeout = REQUEST_TIMEOUT.read;
    options.maxBodyBytes = maxBody;
    // Every request, inside the transfer too: a server that sends a byte a
    // second never trips the silence time-out, and a stop must not wait
    // for it.
    options.cancelled = [this] {
        // A stop is reported by throwing PatchCancelled out of the transfer, never by returning
        // true.
        check_cancelled();
        return false;
    };
    return options;
}

void LauncherPatcher::setPlatform(const std::string& platform_) {
    platform = platform_;
    download_url = "https://" + host + "/" + platform + "/";
    download_url_common = "https://" + host + "/common/";
    download_url_patches = "https://" + host + "/common/patches/";
    patch_json_url = "https://" + host + "/" + platform + "/patcher.json";
}

// An empty result means the run may go on: no token, a server without the gate (404), or any
// status below 400. A network failure or another error status gives the "unreachable" text, and
// 401 or 403 gives the refusal text.
std::string LauncherPatcher::authorize() {
    if (token.empty())
        return {};
    const std::string url = "https://" + host + "/auth";
    // The token goes only into the form body, percent-encoded.
    const auto result =
        session.postForm(url, {{"token", token}}, requestOptions(url, MAX_GATE_REPLY_BYTES));
    if (!result) {
        logLine(":LauncherPatcher: Error authorizing at " + url + ": " +
                escapeControls(result.error->message));
        return UNREACHABLE;
    }
    const long status = result.response.status;
    if (status == 404)
        return {};
    if (status == 401 || status == 403) {
        logLine(":LauncherPatcher: The download server refused the login: " +
                std::to_string(status) + " " + escapeControls(refusalReason(result.response.body)));
        return REFUSED;
    }
    if (status >= 400) {
        logLine(":LauncherPatcher: Authorizing at " + url + ": HTTP " + std::to_string(status));
        return UNREACHABLE;
    }
    return {};
}

Expected<PatchManifest> LauncherPatcher::fetchPatchJson() {
    // Each candidate platform is tried in turn, and setPlatform leaves the URLs on the one that
    // answered. A 401 stops at once with NeedsLogin, any other failure moves on to the next
    // platform, and the last platform's error is returned.
    for (std::size_t i = 0; i < platforms.size(); ++i) {
        setPlatform(platforms[i]);
        const auto result =
            session.get(patch_json_url, requestOptions(patch_json_url, MAX_MANIFEST_BYTES));
        std::string error;
        if (!result) {
            error = result.error->message;
        } else if (result.response.status == 401) {
            throw NeedsLogin();
        } else if (const auto bad = net::statusError(result.response)) {
            error = bad->message;
        } else {
            try {
                return readPatchManifest(result.response.body);
            } catch (const nlohmann::ordered_json::exception& parseError) {
                // The reader quotes the input: a 64 MiB number would be a
                // log line of 64 MiB.
                error = text::shortened(parseError.what(), text::MAX_QUOTED_BYTES);
            }
        }
        if (i + 1 == platforms.size())
            return Expected<PatchManifest>::failure(error);
        logLine(":LauncherPatcher: No " + platform + " build (" + escapeControls(error) +
                "); trying " + platforms[i + 1]);
    }
    // Reached only when the platform list is empty.
    throw std::logic_error("a patch run without platforms");
}

// ---- resilient download ----

bool LauncherPatcher::fetch(const std::string& url, const std::string& dest,
                            const std::string& label, const PartCheck& check) {
    // Up to MAX_RETRIES attempts, pausing only between them. Bytes the check rejected, or a full
    // disk, end the loop at once, since another attempt would fail the same way.
    for (int attempt = 1; attempt <= MAX_RETRIES; ++attempt) {
        check_cancelled();
        const FetchResult result = _fetch_once(url, dest, label, check);
        if (result == FetchResult::Done)
            return true;
        // Wrong bytes come again on the next attempt; the check has said
        // why.
        if (result == FetchResult::Refused || outOfSpace)
            return false;
        if (attempt < MAX_RETRIES) {
            logLine(":LauncherPatcher: Retry " + std::to_string(attempt) + "/" +
                    std::to_string(MAX_RETRIES) + " for " + url + " in " +
                    std::to_string(RETRY_DELAY) + " seconds...");
            for (int step = 0; step < PAUSE_STEPS; ++step) {
                check_cancelled();
                std::this_thread::sleep_for(PAUSE_STEP);
            }
        }
    }
    logLine(":LauncherPatcher: Failed to download " + url + " after " +
            std::to_string(MAX_RETRIES) + " attempts.");
    return false;
}

// Streams url into "<dest>.part", hashing it only when a check is given, and moves it over dest
// only after the bytes were written, closed and accepted. Any other outcome, including an
// exception, leaves no part file. A write error is reported before an HTTP error, and either one
// before an empty reply.
LauncherPatcher::FetchResult LauncherPatcher::_fetch_once(const std::string& url,
                                                          const std::string& dest,
                                                          const std::string& label,
                                                          const PartCheck& check) {
    logLine(":LauncherPatcher: Downloading " + url);
    const std::string partial = dest + ".part";
    FetchResult outcome = FetchResult::Failed;
    OsFile out;
    std::optional<Sha256> digest;
    if (check)
        digest.emplace();
    std::optional<OsError> writeError;
    std::optional<net::HttpError> httpError;
    std::uint64_t total = 0;
    std::uint64_t downloaded = 0;
    std::optional<Clock::time_point> lastUpdate;

    // Runs on both the normal and the exceptional exit, so the progress bar is always hidden and a
    // part file stays only after success.
    const auto cleanUp = [&] {
        out.close();
        set_progress_visible(false);
        if (outcome != FetchResult::Done)
            removeQuietly(partial);
    };

    try {
        const auto onHead = [&](const net::HttpResponse& head) {
            // Thrown, not returned, so the whole run turns into a login request instead of a
            // retry.
            if (head.status == 401)
                throw NeedsLogin();
            if (auto bad = net::statusError(head)) {
                httpError = std::move(bad);
                return false;
            }
            total = contentLength(head.headers);
            update_progress(0);
            // The bar is shown only when the length is known; a missing or zero Content-Length
            // leaves it hidden.
            set_progress_visible(total > 0);
            if (auto error = out.openWrite(partial)) {
                writeError = std::move(error);
                return false;
            }
            return true;
        };
        const auto onChunk = [&](std::string_view chunk) {
            check_cancelled();
            if (auto error = out.write(chunk)) {
                writeError = std::move(error);
                return false;
            }
            if (digest)
                digest->update(chunk);
            downloaded += chunk.size();
            // The chunk that crosses the limit is already written; the part file is removed with
            // the failed outcome.
            if (downloaded > MAX_DOWNLOAD_BYTES) {
                httpError = net::HttpError{net::HttpError::Kind::TooLarge,
                                           "Reply from " + url + " is larger than " +
                                               std::to_string(MAX_DOWNLOAD_BYTES) + " bytes"};
                return false;
            }
            const auto now = Clock::now();
            // Status is updated at most once per STATUS_INTERVAL. The percentage is capped at 100
            // for a server that sends more than it declared: 30 MiB of 60 MiB gives 50.
            if (!lastUpdate || now - *lastUpdate >= STATUS_INTERVAL) {
                lastUpdate = now;
                update_status("Downloading " + label + " (" + megabytes(downloaded) + " MB)...");
                if (total != 0)
                    update_progress(
                        static_cast<int>(std::min<std::uint64_t>(100, downloaded * 100 / total)));
            }
            return true;
        };
        const auto result =
            session.stream(url, requestOptions(url, 0), CHUNK_SIZE, onHead, onChunk);
        // The session's own error counts only when the callbacks recorded none, so the first cause
        // is the one reported.
        if (!writeError && !httpError && result.error)
            httpError = result.error;
        if (!writeError && !httpError && downloaded > 0 && check) {
            // A game file (the one a check judges) is on the disk before it
            // takes the old one's place; a compressed copy or a patch is
            // removed again and needs no such care.
            if (auto error = out.sync())
                writeError = std::move(error);
        }
        if (!writeError && !httpError) {
            if (auto error = out.close())
                writeError = std::move(error);
        }

        if (writeError) {
            _handle_write_error(*writeError, dest);
        } else if (httpError) {
            logLine(":LauncherPatcher: Network error for " + url + ": " +
                    escapeControls(httpError->message));
            update_status("Network error while downloading " + label + ".");
        } else if (downloaded == 0) {
            logLine(":LauncherPatcher: No data received for " + url);
        } else if (check && !check(partial, digest->hexDigest())) {
            outcome = FetchResult::Refused;
        } else if (auto error = replaceFile(partial, dest)) {
            _handle_write_error(*error, dest);
        } else {
            outcome = FetchResult::Done;
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return outcome;
}

// A full disk sets outOfSpace, which stops fetch() retries and the file loop and makes _run()
// report "No space left on device!"; any other write error shows its message.
void LauncherPatcher::_handle_write_error(const OsError& error, const std::string& path) {
    logLine(":LauncherPatcher: Error writing " + escapeControls(path) + ": " + error.message);
    if (isOutOfSpace(error))
        outOfSpace = true;
    else
        update_status("Error writing update: " + error.message);
}

}  // namespace launcher::patcher
