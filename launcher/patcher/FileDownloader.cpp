/*
 * Updates one manifest entry from the constructor. It validates the name and folder, normalises
 * the path, and runs check_file_for_updates, which asks the hash cache for the local digest. That
 * check keeps a matching file, tries a listed patch through apply_patch, or falls back to
 * download_file. download_file either fetches the file as served or fetches its .bz2 form and
 * decompresses it with unpack_bz2 into a .part file. Both routes go through verifyPart, which sets
 * the mode, checks the hash and records m_verifiedDigest, so the hash cache learns the new digest
 * without reading the file again.
 */
#include "launcher/patcher/FileDownloader.h"

#include "launcher/globals/Log.h"
#include "launcher/net/HttpTypes.h"
#include "launcher/patcher/Bzip2Reader.h"
#include "launcher/patcher/HashCache.h"
#include "launcher/patcher/LauncherPatcher.h"
#include "launcher/patcher/ManifestValues.h"
#include "launcher/patcher/OsFile.h"
#include "launcher/patcher/PatcherErrors.h"
#include "launcher/patcher/PatcherPlatform.h"
#include "launcher/patcher/Sha256.h"
#include "launcher/platform/Spawn.h"
#include "launcher/text/Escape.h"

#include <stdexcept>
#include <vector>

namespace launcher::patcher {

namespace {

// The output block that unpack_bz2 asks Bzip2Reader to fill on each pass, sixteen chunks large.
constexpr std::size_t UNPACK_BLOCK = 16 * CHUNK_SIZE;
constexpr const char* RAW_UPDATE_NAME = "launcher.update";

// For example, "x.bz2" ends with ".bz2", while the three-character "bz2" is shorter than the
// suffix and gives false.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

FileDownloader::FileDownloader(LauncherPatcher& patcher, std::string filename_,
                               const ManifestEntry& entry, int fileCount_, int totalFiles_)
    : _patcher(patcher),
      filename(std::move(filename_)),
      fileCount(fileCount_),
      totalFiles(totalFiles_),
      m_entry(entry) {
    // Kept in a named variable so that it outlives the escapedControls call whose result the log
    // line uses.
    std::string escapedName;
    logLine({":LauncherPatcher: Checking \"", escapedControls(filename, escapedName), "\""});
    // Thrown before the try below, so this error reaches the caller instead of being logged.
    if (entry.notObject)
        throw ManifestError("the entry for " + filename + " is not an object");
    // With no path, filePath stays empty and get_file_path puts the file at the top of the game
    // folder. A path of another type is an error of the entry.
    if (entry.hasPath)
        filePath = std::string(entry.path);
    else if (entry.pathNotText)
        throw ManifestError("the path of " + filename + " is not text");
    common_file = entry.common;

    // Files are reached by the lexical form: "Data/../x" is x in the game
    // folder, also when Data is a link to another disk.
    m_givenPath = get_file_path();
    std::string localPath = normaliseRelative(m_givenPath);
    // On refusal, m_localPath stays empty and success stays false: the entry is skipped and
    // nothing is downloaded or written.
    if (!is_plain_filename(filename) || !is_safe_relpath(filePath) ||
        _patcher.isLauncherPlace(localPath)) {
        logLine(":LauncherPatcher: Refusing unsafe path " +
                (filePath ? quoteForLog(*filePath) : std::string("None")) + "/" +
                quoteForLog(filename));
        return;
    }
    // Set only after every check has passed; every later file operation works on this path.
    m_localPath = std::move(localPath);
    try {
        success = check_file_for_updates();
    } catch (const PatchCancelled&) {
        throw;
    } catch (const NeedsLogin&) {
        throw;
    } catch (const std::exception& error) {
        logLine(":LauncherPatcher: Error while checking file updates for " +
                escapeControls(filename) + ": " + escapeControls(error.what()));
    }
}

// For example, with name "a.dat", fileCount 3 and totalFiles 10 the label is "a.dat" in double
// quotes followed by (File 3 / 10).
std::string FileDownloader::label(const std::string& name) const {
    // A name from the manifest, bounded for the status line.
    return "\"" + text::shortened(name, text::MAX_QUOTED_BYTES) + "\" (File " +
           std::to_string(fileCount) + " / " + std::to_string(totalFiles) + ")";
}

std::optional<std::string_view> FileDownloader::expectedFileHash() const {
    // Checked before hasHash, so a hash of the wrong type throws instead of counting as no hash.
    if (m_entry.hashNotText)
        throw std::runtime_error("the hash of " + filename + " is not text");
    if (!m_entry.hasHash)
        return std::nullopt;
    return m_entry.hash;
}

std::vector<std::string> FileDownloader::patches() const {
    // A text lists no patch names (its characters would be compared one by
    // one and never match), so the file is downloaded whole: the entry
    // holds no names for it.
    switch (m_entry.patches) {
        case ManifestEntry::Patches::None:
            return {};
        case ManifestEntry::Patches::NotList:
            throw std::runtime_error("the patches of " + filename + " are not a list");
        case ManifestEntry::Patches::NameNotText:
            throw std::runtime_error("a patch name of " + filename + " is not text");
        case ManifestEntry::Patches::Names:
            break;
    }
    // Copies patchCount names starting at patchNames.
    return {m_entry.patchNames, m_entry.patchNames + m_entry.patchCount};
}

std::string FileDownloader::get_file_path() const {
    std::string path;
    // An absent or empty folder leaves the bare filename.
    if (!filePath || filePath->empty()) {
        path = filename;
    } else {
        path.reserve(filePath->size() + 1 + filename.size());
        path.append(*filePath);
        // A separator is added only when the folder lacks one: "data" with "x" gives "data/x", and
        // so does "data/" with "x".
        if (path.back() != '/' && path.back() != '\\')
            path += '/';
        path += filename;
    }
    // Backslashes from either part become slashes: "data\sub" with "x" gives "data/sub/x".
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

std::string FileDownloader::urlOf(const std::string& base, const std::string& path) const {
    // A name may hold "?", "#", "%" or blanks; none of them may change the
    // request.
    return base + net::percentEncode(path, "/");
}

std::optional<OsError> FileDownloader::ensure_directory() {
    if (!filePath || filePath->empty())
        return std::nullopt;
    // The folder of the final path, so that "data\sub" is data/sub on every
    // system and not one folder named with a backslash.
    const auto slash = m_localPath.rfind('/');
    // npos means the file is directly in the game folder, and 0 means the folder is the root;
    // neither needs creating.
    if (slash == std::string::npos || slash == 0)
        return std::nullopt;
    const std::string folder = m_localPath.substr(0, slash);
    // An existing folder needs nothing and is not logged.
    if (exists(folder))
        return std::nullopt;
    logLine(":LauncherPatcher: Creating directories for " + escapeControls(*filePath));
    return makeDirectories(folder);
}

bool FileDownloader::check_file_for_updates() {
    // The given form is used only in log lines and write-error reports; files are reached through
    // m_localPath.
    const std::string& path = m_givenPath;
    // One status query for a current file: where the file is, its folder is
    // too, and its size and time are what the hash cache compares.
    const auto status = statusOf(m_localPath);
    // Any failed status query counts as a missing file: the folder is created if needed and the
    // file is downloaded.
    if (!status) {
        if (auto error = ensure_directory()) {
            _patcher._handle_write_error(*error, path);
            return false;
        }
        logLine(":LauncherPatcher: " + escapeControls(path) + " does not exist. Will download.");
        changed = true;
        return download_file();
    }
    // Passes the status just taken, so the cache compares size and time without a second query.
    const std::string digest = _patcher.hashCache().hash(m_localPath, status.value());
    // A hash of another type is shown in its JSON form.
    const std::string_view shown =
        m_entry.hasHash || m_entry.hashNotText ? m_entry.hash : std::string_view("None");
    std::string escapedPath;
    std::string escapedHash;
    logLine({":LauncherPatcher: ", escapedControls(path, escapedPath),
             " local hash: ", std::string_view(digest).substr(0, 7),
             ", expected: ", escapedControls(shown, escapedHash)});
    // hash_matches needs at least seven expected characters, so an entry with no hash, or a
    // shorter one, never matches and goes on to download.
    if (hash_matches(digest, expectedFileHash()))
        return true;
    changed = true;
    // Patching is tried only when the entry lists patches and the patcher still allows it; a
    // failed apply_patch clears that flag for the rest of the run.
    if (m_entry.patches != ManifestEntry::Patches::None && _patcher.has_multifile_patch_support) {
        // Patch names are matched on the first seven hex digits of the local digest.
        const std::string patch = find_patch(digest.substr(0, 7));
        if (!patch.empty()) {
            logLine(":LauncherPatcher: Found patch " + escapeControls(patch) + " for " +
                    escapeControls(path));
            // apply_patch has removed the file's cache entry, so this hashes the patched bytes
            // afresh. A mismatch falls through to a full download.
            if (apply_patch(patch) &&
                hash_matches(_patcher.hashCache().hash(m_localPath), expectedFileHash()))
                return true;
        }
    }
    logLine(":LauncherPatcher: " + escapeControls(path) + " out of date, downloading fresh file.");
    return download_file();
}

bool FileDownloader::download_file() {
    const std::string& path = m_givenPath;
    const std::string& local = m_localPath;
    // Files marked common come from their own base URL.
    const std::string& base = common_file ? _patcher.download_url_common : _patcher.download_url;
    // Handed to fetch or unpack_bz2, which call it with the finished part file and its digest, or
    // with an empty digest when they did not hash it.
    const PartCheck check = [this, &path](const std::string& partial, const std::string& digest) {
        return verifyPart(path, partial, digest);
    };
    // Cleared so that remember below can only receive a digest that verifyPart accepted during
    // this download.
    m_verifiedDigest.clear();
    // The update file and paths already ending in .bz2 are stored exactly as served and checked
    // directly. Everything else is fetched as "<path>.bz2" without a check, because the hash
    // applies to the unpacked bytes.
    if (filename == RAW_UPDATE_NAME || endsWith(path, ".bz2")) {
        // Stored exactly as served.
        if (!_patcher.fetch(urlOf(base, path), local, label(filename), check))
            return false;
    } else {
        const std::string compressed = local + ".bz2";
        if (!_patcher.fetch(urlOf(base, path + ".bz2"), compressed, label(filename)))
            return false;
        if (!unpack_bz2(compressed, local, check))
            return false;
    }
    // The bytes now in place are the ones just hashed.
    _patcher.hashCache().remember(local, m_verifiedDigest);
    logLine(":LauncherPatcher: Finished updating " + escapeControls(path));
    return true;
}

bool FileDownloader::verifyPart(const std::string& path, const std::string& partial,
                                const std::string& digest) {
    // The mode is set on the part file before it is moved, so the file has its mode as soon as it
    // takes its place.
    make_executable(partial, path);
    // An empty digest means the caller did not hash while writing, so the part file is read and
    // hashed here.
    const std::string actual = digest.empty() ? sha256_file(partial) : digest;
    if (!hash_matches(actual, expectedFileHash())) {
        logLine(":LauncherPatcher: " + escapeControls(path) +
                " does not match expected hash after download.");
        return false;
    }
    // download_file passes this to the hash cache once the file is in place.
    m_verifiedDigest = actual;
    return true;
}

void FileDownloader::make_executable(const std::string& file, const std::string& path) {
    // A failure only produces a log line; the update carries on.
    if (auto error = makeOwnerExecutable(file))
        logLine(":LauncherPatcher: Could not chmod " + escapeControls(path) + ": " +
                error->message);
}

bool FileDownloader::unpack_bz2(const std::string& src, const std::string& dest,
                                const PartCheck& check) {
    _patcher.update_status("Unpacking " + label(filename) + "...");
    const std::string temporary = dest + ".part";
    bool unpacked = false;
    // The compressed file is always removed, and the part file only when it was not moved into
    // place. This runs on both normal exit and exception.
    const auto cleanUp = [&] {
        removeQuietly(src);
        if (!unpacked)
            removeQuietly(temporary);
    };
    try {
        OsFile input;
        OsFile output;
        std::optional<OsError> osError;
        std::optional<std::string> truncated;
        // The chain stops at the first open that fails and records its error.
        if (auto error = input.openRead(src)) {
            osError = error;
        } else if (auto error = output.openWrite(temporary)) {
            osError = error;
        } else {
            Bzip2Reader reader(input);
            Sha256 digest;
            std::vector<char> block(UNPACK_BLOCK);
            for (;;) {
                const auto got = reader.read(block.data(), block.size());
                if (!got) {
                    const auto& failure = got.error();
                    // OS failures keep their OsError, and corrupt data becomes an OsError with
                    // code 0 and the reader's text, so both go to _handle_write_error. Truncation
                    // and decompressor parameter failures are only logged.
                    if (failure.kind == Bzip2Reader::Failure::Os)
                        osError = failure.os;
                    else if (failure.kind == Bzip2Reader::Failure::InvalidData)
                        osError = OsError{0, failure.text};
                    else
                        truncated = failure.text;
                    break;
                }
                if (got.value() == 0)
                    break;
                // Checked once per block; a cancellation throws through catch(...) below, which
                // removes both files.
                _patcher.check_cancelled();
                const std::string_view data(block.data(), got.value());
                if (auto error = output.write(data)) {
                    osError = error;
                    break;
                }
                // The digest covers exactly the bytes written, so check receives the file's hash
                // without reading it again.
                digest.update(data);
            }
            // Closed before src is removed.
            input.close();
            // Gone before the new file takes its place: a run killed after the
            // move would leave it beside a current file, which no later run
            // looks at again.
            removeQuietly(src);
            if (!osError && !truncated) {
                // A file that the check refuses is not moved; the check has
                // said why.
                // On the disk before it can take the game file's place.
                if (auto error = output.sync()) {
                    osError = error;
                } else if (auto error = output.close()) {
                    osError = error;
                } else if (!check || check(temporary, digest.hexDigest())) {
                    if (auto moved = replaceFile(temporary, dest))
                        osError = moved;
                    else
                        unpacked = true;
                }
            }
        }
        // Errors are reported against dest, the file being updated.
        if (osError)
            _patcher._handle_write_error(*osError, dest);
        else if (truncated)
            logLine(":LauncherPatcher: Failed to unpack " + escapeControls(src) + ": " +
                    *truncated);
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return unpacked;
}

// For example, in "game_abc1234_def5678" the last underscore comes before "def5678" and the one
// before it comes before "abc1234", so the middle part compared is "abc1234". A name with fewer
// than two underscores is skipped.
std::string first_patch_from(const std::vector<std::string>& patches, std::string_view fileHash) {
    for (const auto& name : patches) {
        const auto last = name.rfind('_');
        // When last is 0, last - 1 would wrap to npos and the search would cover the whole name
        // again, so such names are skipped first.
        if (last == std::string::npos || last == 0)
            continue;
        const auto before = name.rfind('_', last - 1);
        if (before == std::string::npos)
            continue;
        if (std::string_view(name).substr(before + 1, last - before - 1) == fileHash)
            return name;
    }
    return {};
}

std::string FileDownloader::find_patch(const std::string& fileHash) const {
    return first_patch_from(patches(), fileHash);
}

bool FileDownloader::patchNameTaken(const std::string& patchFile) const {
    // fetch writes <patch>.part first, which must not be a game file either.
    return entryKind(patchFile) != EntryKind::Missing || _patcher.isRootEntryName(patchFile) ||
           _patcher.isRootEntryName(patchFile + ".part");
}

bool FileDownloader::apply_patch(const std::string& patchFile) {
    // The patch is written and later deleted under this name, so it must be a single plain name.
    if (!is_plain_filename(patchFile)) {
        logLine(":LauncherPatcher: Refusing unsafe patch name " + quoteForLog(patchFile));
        return false;
    }
    // The patch lies in the game folder while it is applied, and is deleted
    // afterwards: it must not take the place of anything there.
    if (patchNameTaken(patchFile)) {
        logLine(":LauncherPatcher: Refusing patch " + quoteForLog(patchFile) +
                ": that name is taken in the game folder");
        return false;
    }
    // The patch file itself is not compared with any hash; only the patched result is checked, in
    // check_file_for_updates.
    if (!_patcher.fetch(urlOf(_patcher.download_url_patches, patchFile), patchFile,
                        label(patchFile)))
        return false;
    _patcher.update_status("Applying patch " + label(patchFile) + "...");
    const std::string& target = m_localPath;
    bool applied = false;
    try {
        std::string targetArgument = target;
        // On Windows the target path is given to the tool with backslashes.
        if (_patcher.system == Platform::Windows) {
            for (char& c : targetArgument) {
                if (c == '/')
                    c = '\\';
            }
        }
        platform::SpawnOptions options;
        options.joinStderrToStdout = true;
        options.hideWindow = _patcher.system == Platform::Windows;
        std::string failure;
        try {
            const auto code = platform::runProcess(
                {patcher_binary(_patcher.system), patchFile, targetArgument}, options);
            if (!code)
                failure = code.error().message;
            else if (code.value() != 0)
                failure = "patcher returned code " + std::to_string(code.value());
            // The hash cache will vouch for these bytes: they must be on the
            // disk, whatever the tool did.
            else if (auto error = flushToDisk(target))
                failure = error->message;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // The tool may have rewritten the file within the same second and
        // size: its cached digest no longer counts.
        _patcher.hashCache().forget(target);
        if (failure.empty()) {
            logLine(":LauncherPatcher: Patch applied successfully for " +
                    escapeControls(patchFile));
            applied = true;
        } else {
            logLine(":LauncherPatcher: Error applying patch \"" + escapeControls(patchFile) +
                    "\": " + escapeControls(failure));
            _patcher.update_status("Error applying patch \"" +
                                   text::shortened(patchFile, text::MAX_QUOTED_BYTES) +
                                   "\"! Downloading fresh file...");
            // After one failure no later file in this run tries a patch.
            _patcher.has_multifile_patch_support = false;
        }
    } catch (...) {
        // The patch file is removed on every exit, including exceptions.
        removeQuietly(patchFile);
        throw;
    }
    removeQuietly(patchFile);
    return applied;
}

}  // namespace launcher::patcher
