#pragma once

#include "launcher/globals/Expected.h"
#include "launcher/net/HttpSession.h"
#include "launcher/patcher/HashCache.h"
#include "launcher/patcher/ManifestFiles.h"
#include "launcher/patcher/PartCheck.h"
#include "launcher/patcher/PatchFiles.h"
#include "launcher/patcher/PatcherServices.h"

#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace launcher::patcher {

class LauncherPatcherThread;

// One patch run: passes the download gate, fetches patcher.json and brings
// every listed file of the game folder (the working folder) up to date.
// Built and run once by the patcher thread while it holds the update lock;
// everything it reports goes out through that thread's signals. Raises
// PatchCancelled at its checkpoints; NeedsLogin never leaves run().
class LauncherPatcher {
public:
    LauncherPatcher(LauncherPatcherThread& thread, std::string distribution = {},
                    bool repair = false, std::string token = {}, PatcherServices services = {});
    LauncherPatcher(const LauncherPatcher&) = delete;
    LauncherPatcher& operator=(const LauncherPatcher&) = delete;

    // The whole run; true when every file of the manifest matches its hash.
    bool run();
    // The part after the gate.
    bool _run();
    // The loop over the manifest's "files", in document order; answers the
    // names of the entries that failed.
    std::vector<std::string> check_for_updates(const ManifestFiles& files);
    // The part of an entry name after its last "/".
    static std::string get_filename(std::string_view file_name);

    // The run's checkpoint: raises PatchCancelled once the thread was asked
    // to stop.
    void check_cancelled() const;
    void update_progress(int percentage);
    void set_progress_visible(bool visible);
    void update_status(const std::string& status);

    // Download server and manifest.
    void setPlatform(const std::string& platform);
    // Empty when the run may go on; else the status text that ends it.
    std::string authorize();
    // The manifest of the first platform that the server has; raises
    // NeedsLogin on 401; the last platform's error otherwise.
    Expected<PatchManifest> fetchPatchJson();

    // Resilient download of `url` to `dest` through "<dest>.part". With a
    // check, the complete "<dest>.part" replaces `dest` only when the check
    // accepts it; a refused file is removed and not downloaded again.
    bool fetch(const std::string& url, const std::string& dest, const std::string& label,
               const PartCheck& check = {});
    enum class FetchResult { Done, Failed, Refused };
    FetchResult _fetch_once(const std::string& url, const std::string& dest,
                            const std::string& label, const PartCheck& check);
    // A failed local write of `path`: out of space, or a status text.
    void _handle_write_error(const OsError& error, const std::string& path);

    // The release-notes decision: "version.txt" against the server version
    // and the release feed; may emit showRelease(true).
    void _handleReleaseNotes(const std::string& serverVersion);
    void _writeVersion(const std::string& version);
    // After a run in which every file succeeded: removes the phase files
    // that the manifest no longer lists (and on macOS the old client's
    // leftovers), then saves the hash cache.
    void remove_obsolete_files(const ManifestFiles& files);
    void remove_mac_module_build(const ManifestFiles& files);

    // Whether `name` is the file name of a manifest entry in the game
    // folder's root (case-insensitively where the file system folds case).
    bool isRootEntryName(const std::string& name) const;
    // Whether a normalised relative path is or lies below one of the
    // launcher's own files and folders, which the manifest may not name.
    bool isLauncherPlace(std::string_view normalisedPath) const;

    // The trust of a request to `url` in this run.
    net::TlsTrust trustFor(const std::string& url) const;

    LauncherPatcherThread& _thread;
    const std::string distribution;
    const std::string token;
    bool has_multifile_patch_support = false;
    bool outOfSpace = false;
    // The run's hash cache; the first call waits until its file is read.
    HashCache& hashCache();
    const bool repair;
    std::vector<std::string> fixedFiles;
    net::HttpSession session;
    const Platform system;
    std::vector<std::string> platforms;
    std::string host;
    std::string platform;
    std::string download_url;
    std::string download_url_common;
    std::string download_url_patches;
    std::string patch_json_url;

private:
    void noteRootEntries(const ManifestFiles& files);
    std::string foldedName(const std::string& name) const;

    // Time-outs, trust and the run's cancellation for a request to `url`.
    net::RequestOptions requestOptions(const std::string& url, std::size_t maxBody) const;

    PatcherServices m_services;
    // hashcache.json is read beside the gate and the manifest's download:
    // with many thousand files either takes about as long.
    std::shared_future<std::unique_ptr<HashCache>> m_hashCacheRead;
    bool m_hashCacheUsed = false;         // hashCache() was called: a repair has cleared it
    std::set<std::string> m_rootEntries;  // folded names
    std::vector<std::string> m_launcherPlaces;
};

}  // namespace launcher::patcher
