#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace launcher::patcher {

// One member of the manifest's "files" in the form the run uses. Its texts
// live in the ManifestFiles that holds it. A value of a type the run cannot
// use is kept in a form that fails this file alone, when the run needs it.
struct ManifestEntry {
    enum class Patches : std::uint8_t {
        None,         // absent or false by the manifest's truth rule
        Names,        // a list of texts, or a text (which names no patch)
        NotList,      // another true value
        NameNotText,  // a list with a member that is not text
    };

    std::string_view name;  // the member's name, as given
    std::string_view path;  // the "path" as given, when hasPath
    // The "hash" as given when hasHash; when hashNotText, its JSON form.
    std::string_view hash;
    const std::string_view* patchNames = nullptr;
    std::uint32_t patchCount = 0;
    Patches patches = Patches::None;
    bool notObject = false;  // a true value that is not an object
    bool hasPath = false;
    bool pathNotText = false;  // a true "path" that is not text
    bool hasHash = false;
    bool hashNotText = false;  // a "hash" that is neither text nor null
    bool common = false;       // "common", by the manifest's truth rule
};

// The manifest's "files" in document order. A manifest of a hundred
// thousand files is held in little more than its text: every text sits in
// a few large blocks, not in an allocation of its own, and nothing of the
// JSON tree is kept.
class ManifestFiles {
public:
    ManifestFiles() = default;
    // The members of a parsed "files" object (none for any other value),
    // through the conversion the run uses: so that a caller holding JSON
    // passes it where the list is taken.
    ManifestFiles(const nlohmann::ordered_json& files);  // NOLINT(google-explicit-constructor)
    ManifestFiles(ManifestFiles&&) = default;
    ManifestFiles& operator=(ManifestFiles&&) = default;

    // Converts and appends a member. finish() merges repeated names.
    void add(std::string_view name, const nlohmann::ordered_json& value);
    // Once every member is added: a repeated name keeps its first place and
    // takes its last value, as in the parsed document.
    void finish();
    void clear();

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    std::string_view keep(std::string_view text);
    void* allocate(std::size_t bytes, std::size_t alignment);

    // A deque grows without moving what it holds: no second copy of the
    // list while it is read.
    std::deque<ManifestEntry> m_entries;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_used = 0;                        // bytes taken of the last block
    std::size_t m_room = 0;                        // its size
    std::vector<std::unique_ptr<char[]>> m_large;  // one text each
};

// patcher.json as a run holds it: the document with "files" left empty
// when it is an object, and that object's members in `files`.
struct PatchManifest {
    nlohmann::ordered_json document;
    ManifestFiles files;
};

// Reads patcher.json without building a tree of its files; errors as
// parseOrdered's.
PatchManifest readPatchManifest(std::string_view text);

}  // namespace launcher::patcher
