#pragma once

#include "launcher/patcher/ManifestFiles.h"
#include "launcher/patcher/PartCheck.h"
#include "launcher/patcher/PatchFiles.h"
#include "launcher/patcher/SafePaths.h"

#include <optional>
#include <string>
#include <vector>

namespace launcher::patcher {

class LauncherPatcher;

// The first name in `patches` that starts from the version with this digest
// prefix: split from the right at "_" at most twice, its middle part equals
// `fileHash` exactly. "" when there is none.
std::string first_patch_from(const std::vector<std::string>& patches, std::string_view fileHash);

// The update of one manifest entry, done in the constructor: the name and
// folder are checked, the file is compared with the manifest's hash, and a
// missing or out-of-date file is patched by the binary-patch tool when a
// listed patch starts from the local version, else downloaded (bzip2-
// compressed unless it is one of the two raw cases) and unpacked. Nothing
// replaces a game file before its bytes match the manifest's hash.
// Afterwards `success` tells whether the file matches and `changed` whether
// it had to be updated. Only PatchCancelled, NeedsLogin and a "path" that is
// not text leave the constructor. The entry must outlive the downloader.
class FileDownloader {
public:
    FileDownloader(LauncherPatcher& patcher, std::string filename, const ManifestEntry& entry,
                   int fileCount, int totalFiles);

    // The name in double quotes with the entry's place in the run.
    std::string label(const std::string& name) const;
    bool check_file_for_updates();
    // Creates the folder of the file's path when it is missing.
    std::optional<OsError> ensure_directory();
    // The file's path relative to the game folder as the manifest gives it,
    // with "/" separators: for log lines and the download URL. Files are
    // reached by its lexically normalised form.
    std::string get_file_path() const;
    bool download_file();
    // Mode 0700; a failure is logged under `path` and otherwise ignored.
    void make_executable(const std::string& file, const std::string& path);
    // Decompresses `src` into "<dest>.part" and moves that onto `dest` once
    // `check` (when given) accepts it; `src` is removed in every case, and
    // before the move when the move happens.
    bool unpack_bz2(const std::string& src, const std::string& dest, const PartCheck& check = {});
    // The first listed patch whose middle part is `fileHash`, or "".
    std::string find_patch(const std::string& fileHash) const;
    // Fetches the patch, runs the patch tool on the file and deletes the
    // patch again; true when the tool reported success.
    bool apply_patch(const std::string& patchFile);

    LauncherPatcher& _patcher;
    const std::string filename;
    std::optional<std::string> filePath;
    bool common_file = false;
    const int fileCount;
    const int totalFiles;
    bool success = false;
    bool changed = false;

private:
    // The manifest's hash as text; nothing when the entry has none. A hash
    // of another type is an error of this entry.
    std::optional<std::string_view> expectedFileHash() const;
    // The entry's patch names; an error of this entry when they are not a
    // list of texts.
    std::vector<std::string> patches() const;
    // The URL of a path below the base, with the path percent-encoded.
    std::string urlOf(const std::string& base, const std::string& path) const;
    // Mode and hash of a downloaded "<path>.part" before it replaces `path`.
    bool verifyPart(const std::string& path, const std::string& partial, const std::string& digest);
    // Whether a patch of this name would overwrite something: a file of the
    // game folder or an entry of the manifest's root.
    bool patchNameTaken(const std::string& patchFile) const;

    // get_file_path() as the constructor found it, and its lexically
    // normalised form: what every file operation uses.
    std::string m_givenPath;
    std::string m_localPath;
    const ManifestEntry& m_entry;
    std::string m_verifiedDigest;  // of the last download that passed verifyPart
};

}  // namespace launcher::patcher
