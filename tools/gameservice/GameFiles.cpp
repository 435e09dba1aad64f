/*
 * Turns a distribution folder into the files a download host serves: compressed game files, bsdiff
 * patches from a previous version, and one patcher.json manifest per platform. loadDistribution
 * checks the folder, reads settings.json, and reads the files/ and previous/ trees into Version
 * maps. For each platform it then asks a Builder for an Entry per file. The Builder reads, hashes,
 * serves and patches each file once, and refuses two different bodies at one path. A shell tool
 * that applies patches is added for linux2 when needed.
 */
#include "tools/gameservice/GameFiles.h"

#include "launcher/globals/Log.h"
#include "launcher/patcher/Sha256.h"
#include "launcher/platform/Spawn.h"
#include "tools/gameservice/ContentFiles.h"
#include "tools/gameservice/ServiceError.h"

#include <QDir>
#include <QTemporaryDir>

#include <bzlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace launcher::gameservice {

namespace fs = std::filesystem;

// Needs exactly two arguments and exits with 64 otherwise. Relative paths get a "./" prefix so
// that a name starting with "-" is not read as an option. The target is copied with its mode to
// target.part, patched there, and then moved over the target, so a failed bspatch leaves the
// target unchanged. On any failure the .part file is removed and the script exits with 1.
const char* const PATCH_TOOL_SCRIPT =
    "#!/bin/sh\n"
    "# Applies a bsdiff patch to a game file: patcher PATCH TARGET, run in the game\n"
    "# folder. The new version is made beside the target, with the target's mode,\n"
    "# and moved over it in one step.\n"
    "[ \"$#\" -eq 2 ] || { echo 'usage: patcher PATCH TARGET' >&2; exit 64; }\n"
    "case \"$1\" in /* | ./*) patch=$1 ;; *) patch=./$1 ;; esac\n"
    "case \"$2\" in /* | ./*) target=$2 ;; *) target=./$2 ;; esac\n"
    "cp -p -- \"$target\" \"$target.part\" &&\n"
    "  bspatch \"$target\" \"$target.part\" \"$patch\" &&\n"
    "  mv -f -- \"$target.part\" \"$target\" && exit 0\n"
    "rm -f -- \"$target.part\"\n"
    "exit 1\n";

namespace {

constexpr const char* COMMON = "common";
constexpr const char* PATCH_FOLDER = "patches";
constexpr const char* TOOL_NAME = "patcher";
constexpr const char* TOOL_PLATFORM = "linux2";
constexpr const char* BSDIFF = "/usr/bin/bsdiff";
constexpr const char* OCTETS = "application/octet-stream";

std::string sha256(std::string_view data) {
    patcher::Sha256 digest;
    digest.update(data);
    return digest.hexDigest();
}

Resource resource(std::string bytes, std::string type = OCTETS) {
    return {std::make_shared<const std::string>(std::move(bytes)), std::move(type)};
}

// The patcher fetches these as they are, every other file with ".bz2".
bool servedRaw(const std::string& relative) {
    // The file name launcher.update, and any path already ending in .bz2, are served under their
    // own path with their own bytes. Every other file is compressed, so "data/a.pak" is served as
    // "data/a.pak.bz2".
    const auto slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    return name == "launcher.update" ||
           (relative.size() >= 4 && relative.compare(relative.size() - 4, 4, ".bz2") == 0);
}

struct Settings {
    bool gated = false;
    std::string serverVersion;
    std::string exec;
};

// A missing settings.json gives the defaults: not gated, no server-version and no exec. Any other
// key fails, as does a gated value that is not a boolean.
Settings readSettings(const fs::path& file, const std::string& label) {
    Settings settings;
    if (!fs::exists(fs::symlink_status(file)))
        return settings;
    const auto value = readJsonObject(file, label);
    for (const auto& [key, item] : value.items()) {
        const std::string where = label + ": \"" + escapeControls(key) + "\"";
        if (key == "gated") {
            if (!item.is_boolean())
                throw ServiceError(where + " must be true or false");
            settings.gated = item.get<bool>();
        } else if (key == "server-version" || key == "exec") {
            // A text passes only if it is non-empty and escapeControls leaves it unchanged.
            if (!item.is_string() || item.get_ref<const std::string&>().empty() ||
                escapeControls(item.get<std::string>()) != item.get<std::string>())
                throw ServiceError(where + " must be a text without control characters");
            (key == "exec" ? settings.exec : settings.serverVersion) = item.get<std::string>();
        } else {
            throw ServiceError(where + " is not a setting of a distribution");
        }
    }
    return settings;
}

// The files of one version: by place ("common" or a platform), then by
// relative path.
using Version = std::map<std::string, std::map<std::string, fs::path>>;

Version readVersion(const fs::path& folder, const std::string& label) {
    static const std::regex platformName("[a-z0-9_]{1,32}");
    Version version;
    for (const auto& file : listFiles(folder, label)) {
        const auto slash = file.relative.find('/');
        if (slash == std::string::npos) {
            throw ServiceError(label + "/" + file.relative +
                               ": game files go into a platform folder or common/");
        }
        const std::string place = file.relative.substr(0, slash);
        const std::string relative = file.relative.substr(slash + 1);
        if (!std::regex_match(place, platformName) || place == "launcher") {
            throw ServiceError(label + "/" + place +
                               ": not a platform name (such as linux2, win64, mac)");
        }
        if (place == COMMON && relative.rfind(std::string(PATCH_FOLDER) + "/", 0) == 0) {
            throw ServiceError(label +
                               "/common/patches: that folder is where patches are "
                               "served");
        }
        version[place][relative] = file.path;
    }
    return version;
}

// A file of a platform's manifest.
struct Entry {
    std::string place;  // "common" or the platform
    std::string relative;
    std::shared_ptr<const std::string> bytes;
    std::string hash;
    // Names of the patches from the previous version's file to this one; this holds at most one
    // name.
    std::vector<std::string> patches;
};

class Builder {
public:
    Builder(std::string label, Distribution& distribution)
        : m_label(std::move(label)), m_distribution(distribution) {}

    // Serving the same path twice is allowed only with identical bodies. For example, a/x.bin and
    // b/x.bin changed from and to the same hashes get one patch name, and the second is accepted
    // only if its patch bytes match the first.
    void serve(const std::string& path, Resource resource) {
        const auto [found, added] = m_distribution.files.emplace(path, resource);
        if (!added && *found->second.body != *resource.body)
            throw ServiceError(m_label + ": two files would be served as " + path);
    }

    // The entry of one file, its patch from the previous version included;
    // made once for a common file.
    const Entry& entry(const std::string& place, const std::string& relative, const fs::path& file,
                       const Version& previous) {
        // Entries are keyed by place and relative path, so a common file shared by several
        // platforms is read, served, patched and counted only once. The returned reference stays
        // valid because std::map does not move its elements on insertion.
        const auto key = place + "/" + relative;
        if (const auto found = m_entries.find(key); found != m_entries.end())
            return found->second;
        Entry made{place,
                   relative,
                   std::make_shared<const std::string>(readContentFile(file, MAX_CONTENT_FILE)),
                   {},
                   {}};
        made.hash = sha256(*made.bytes);
        serve("/" + key + (servedRaw(relative) ? "" : ".bz2"),
              resource(servedRaw(relative) ? *made.bytes : compressBzip2(*made.bytes)));
        // A patch is made only when the previous version holds the same place and path and its
        // hash differs; an unchanged file gets no patch.
        if (const auto old = find(previous, place, relative)) {
            const std::string before = readContentFile(*old, MAX_CONTENT_FILE);
            const std::string from = sha256(before);
            if (from != made.hash) {
                const auto slash = relative.rfind('/');
                // The patch name is the file name plus the first 7 hex characters of the old hash
                // and of the new hash, for example a.pak_1a2b3c4_5d6e7f8.
                const std::string name =
                    relative.substr(slash == std::string::npos ? 0 : slash + 1) + "_" +
                    from.substr(0, 7) + "_" + made.hash.substr(0, 7);
                // All patches go under /common/patches/ whatever the file's place, which is why
                // readVersion keeps that folder free.
                serve("/common/patches/" + name, resource(makePatch(before, *made.bytes)));
                made.patches.push_back(name);
                ++m_distribution.patchCount;
            }
        }
        ++m_distribution.fileCount;
        return m_entries.emplace(key, std::move(made)).first->second;
    }

private:
    static std::optional<fs::path> find(const Version& version, const std::string& place,
                                        const std::string& relative) {
        const auto files = version.find(place);
        if (files == version.end())
            return std::nullopt;
        const auto file = files->second.find(relative);
        if (file == files->second.end())
            return std::nullopt;
        return file->second;
    }

    std::string m_label;
    Distribution& m_distribution;
    std::map<std::string, Entry> m_entries;
};

// Writes hash, then path (the folder part of relative, left out at the top level), then patches
// when there are any, then common: true for shared files. For example, "data/a.pak" gets "path":
// "data". ordered_json keeps this key order.
nlohmann::ordered_json manifestEntry(const Entry& entry) {
    nlohmann::ordered_json value;
    value["hash"] = entry.hash;
    if (const auto slash = entry.relative.rfind('/'); slash != std::string::npos)
        value["path"] = entry.relative.substr(0, slash);
    if (!entry.patches.empty())
        value["patches"] = entry.patches;
    if (entry.place == COMMON)
        value["common"] = true;
    return value;
}

}  // namespace

// Compresses at block size 9 in a single BZ_FINISH pass, draining the output 64 KiB at a time
// until BZ_STREAM_END. The stream is ended on both success and error.
std::string compressBzip2(std::string_view data) {
    bz_stream stream{};
    if (BZ2_bzCompressInit(&stream, 9, 0, 0) != BZ_OK)
        throw ServiceError("bzip2 cannot start");
    std::string out;
    char block[1 << 16];
    stream.next_in = const_cast<char*>(data.data());
    stream.avail_in = static_cast<unsigned>(data.size());
    int code = BZ_FINISH_OK;
    while (code != BZ_STREAM_END) {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        code = BZ2_bzCompress(&stream, BZ_FINISH);
        if (code != BZ_FINISH_OK && code != BZ_STREAM_END) {
            BZ2_bzCompressEnd(&stream);
            throw ServiceError("bzip2 failed with code " + std::to_string(code));
        }
        out.append(block, sizeof block - stream.avail_out);
    }
    BZ2_bzCompressEnd(&stream);
    return out;
}

// bsdiff works on files, so both versions are written into a fresh temporary folder, which
// QTemporaryDir removes when it goes out of scope. A process that cannot be started and a nonzero
// exit code are reported separately.
std::string makePatch(std::string_view from, std::string_view to) {
    QTemporaryDir folder(QDir::tempPath() + "/velmora-patch-XXXXXX");
    if (!folder.isValid())
        throw ServiceError("cannot make a temporary folder for patches");
    const fs::path base = folder.path().toStdString();
    const auto write = [](const fs::path& file, std::string_view bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw ServiceError("cannot write " + file.string());
    };
    write(base / "from", from);
    write(base / "to", to);
    const auto code = platform::runProcess(
        {BSDIFF, (base / "from").string(), (base / "to").string(), (base / "patch").string()});
    if (!code)
        throw ServiceError(std::string("making patches needs ") + BSDIFF +
                           " (Debian package bsdiff): " + code.error().message);
    if (code.value() != 0)
        throw ServiceError(std::string(BSDIFF) + " failed with code " +
                           std::to_string(code.value()));
    return readContentFile(base / "patch", MAX_CONTENT_FILE);
}

Distribution loadDistribution(const fs::path& folder, const std::string& name,
                              const std::string& label) {
    // Only settings.json, files and previous may sit in a distribution folder, and none of them
    // may be a symbolic link.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string child = entry.path().filename().string();
        if (child != "settings.json" && child != "files" && child != "previous") {
            throw ServiceError(label + "/" + escapeControls(child) +
                               ": not settings.json, files/ or previous/");
        }
        if (entry.is_symlink())
            throw ServiceError(label + "/" + child + ": a symbolic link (not followed)");
    }
    const Settings settings = readSettings(folder / "settings.json", label + "/settings.json");
    if (!fs::is_directory(fs::symlink_status(folder / "files")))
        throw ServiceError(label + "/files: missing (a folder of game files is needed)");
    const Version current = readVersion(folder / "files", label + "/files");
    // Without previous/ the previous version is empty, so no patches are made.
    const Version previous = fs::is_directory(fs::symlink_status(folder / "previous"))
                                 ? readVersion(folder / "previous", label + "/previous")
                                 : Version{};

    Distribution distribution;
    distribution.name = name;
    distribution.gated = settings.gated;
    distribution.serverVersion = settings.serverVersion;
    Builder builder(label, distribution);
    // Common files are merged into every platform's manifest. A distribution with only common/
    // lists no platforms and serves no manifest.
    const auto common =
        current.count(COMMON) ? current.at(COMMON) : std::map<std::string, fs::path>{};
    for (const auto& [platform, files] : current) {
        if (platform == COMMON)
            continue;
        distribution.platforms.push_back(platform);
        std::map<std::string, const Entry*> entries;
        for (const auto& [relative, file] : files)
            entries[relative] = &builder.entry(platform, relative, file, previous);
        for (const auto& [relative, file] : common) {
            // A path held both by the platform and by common/ is refused, rather than letting one
            // hide the other.
            if (entries.count(relative)) {
                throw ServiceError(label + "/files: " + platform + "/" + relative + " and common/" +
                                   relative + " are the same game file");
            }
            entries[relative] = &builder.entry(COMMON, relative, file, previous);
        }
        const bool patched = std::any_of(entries.begin(), entries.end(), [](const auto& each) {
            return !each.second->patches.empty();
        });

        std::optional<Entry> tool;
        // The patch tool is added only for linux2, only when some file there has a patch, and only
        // if the platform has no file of its own called patcher. It is not counted in fileCount.
        if (patched && platform == TOOL_PLATFORM && !entries.count(TOOL_NAME)) {
            tool = Entry{platform,
                         TOOL_NAME,
                         std::make_shared<const std::string>(PATCH_TOOL_SCRIPT),
                         sha256(PATCH_TOOL_SCRIPT),
                         {}};
            // `tool` lives until the end of this pass, just as long as `entries`, which points at
            // it.
            entries[TOOL_NAME] = &*tool;
            builder.serve("/" + platform + "/" + TOOL_NAME + ".bz2",
                          resource(compressBzip2(PATCH_TOOL_SCRIPT)));
        }

        nlohmann::ordered_json manifest;
        if (!settings.serverVersion.empty())
            manifest["server-version"] = settings.serverVersion;
        if (!settings.exec.empty())
            manifest["exec"] = settings.exec;
        manifest["files"] = nlohmann::ordered_json::object();
        // entries is a std::map, so files appear sorted by relative path; the finished manifest is
        // served at /<platform>/patcher.json.
        for (const auto& [relative, entry] : entries)
            manifest["files"][relative] = manifestEntry(*entry);
        builder.serve("/" + platform + "/patcher.json",
                      resource(manifest.dump(2) + "\n", "application/json"));
    }
    return distribution;
}

}  // namespace launcher::gameservice
