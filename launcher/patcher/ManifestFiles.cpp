/*
 * Turns the manifest's "files" object into compact entries whose texts and patch-name arrays live
 * in blocks owned by the ManifestFiles, so the string_views in every entry stay valid until
 * clear() or destruction. readPatchManifest streams each member of "files" into add() while the
 * rest of the document is parsed, clears what it gathered when the parser restarts, and calls
 * finish() at the end to merge duplicate names.
 */
#include "launcher/patcher/ManifestFiles.h"

#include "launcher/patcher/ManifestValues.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>

namespace launcher::patcher {

namespace {

constexpr std::size_t BLOCK_BYTES = 64 * 1024;
// A text larger than this gets an allocation of its own, so that a block
// is never left mostly empty.
constexpr std::size_t LARGE_BYTES = BLOCK_BYTES / 4;

}  // namespace

ManifestFiles::ManifestFiles(const nlohmann::ordered_json& files) {
    if (!files.is_object())
        return;
    // A parsed object holds each name once.
    for (const auto& [name, value] : files.items())
        add(name, value);
}

void* ManifestFiles::allocate(std::size_t bytes, std::size_t alignment) {
    // Texts over 16 KiB get their own buffer; everything else is packed into 64 KiB blocks.
    if (bytes > LARGE_BYTES) {
        // new[] of char is aligned for every fundamental type.
        m_large.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        return m_large.back().get();
    }
    // Rounds the used size up to the alignment: 13 bytes used with alignment 8 gives start 16.
    std::size_t start = (m_used + alignment - 1) / alignment * alignment;
    // A request that does not fit opens a new block and leaves the old block's rest unused. Since
    // no request here exceeds 16 KiB, it always fits a fresh block.
    if (m_blocks.empty() || start + bytes > m_room) {
        // The blocks are separate heap buffers, so a growing vector never moves the texts already
        // handed out.
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(BLOCK_BYTES));
        m_room = BLOCK_BYTES;
        start = 0;
    }
    m_used = start + bytes;
    return m_blocks.back().get() + start;
}

std::string_view ManifestFiles::keep(std::string_view text) {
    // An empty text takes no room and comes back as a default view.
    if (text.empty())
        return {};
    auto* place = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(place, text.data(), text.size());
    return {place, text.size()};
}

void ManifestFiles::add(std::string_view name, const nlohmann::ordered_json& value) {
    // The entry is appended before its value is checked, so entries with bad values still keep
    // their name and place.
    ManifestEntry& entry = m_entries.emplace_back();
    entry.name = keep(name);
    // A false value (null, "", {}, ...) is an entry without members.
    if (!is_truthy(value))
        return;
    if (!value.is_object()) {
        entry.notObject = true;
        return;
    }
    if (const auto hash = value.find("hash"); hash != value.end() && !hash->is_null()) {
        if (hash->is_string()) {
            entry.hasHash = true;
            entry.hash = keep(hash->get_ref<const std::string&>());
        } else {
            entry.hashNotText = true;
            // A hash that is not text is kept as its JSON dump.
            entry.hash = keep(hash->dump());
        }
    }
    if (const auto path = value.find("path"); path != value.end()) {
        if (path->is_string()) {
            entry.hasPath = true;
            entry.path = keep(path->get_ref<const std::string&>());
        } else {
            // A path that is not text but is false, such as null, counts as no path.
            entry.pathNotText = is_truthy(*path);
        }
    }
    if (const auto patches = value.find("patches"); patches != value.end() && is_truthy(*patches)) {
        if (patches->is_string()) {
            // A lone string is marked Names but stores no names, so patchCount stays 0.
            entry.patches = ManifestEntry::Patches::Names;
        } else if (!patches->is_array()) {
            entry.patches = ManifestEntry::Patches::NotList;
        } else if (!std::all_of(patches->begin(), patches->end(),
                                [](const auto& name) { return name.is_string(); })) {
            entry.patches = ManifestEntry::Patches::NameNotText;
        } else {
            entry.patches = ManifestEntry::Patches::Names;
            // One arena array holds a view for each name, and placement new fills it while
            // patchCount counts up.
            auto* names = static_cast<std::string_view*>(
                allocate(patches->size() * sizeof(std::string_view), alignof(std::string_view)));
            for (const auto& name : *patches)
                new (names + entry.patchCount++)
                    std::string_view(keep(name.get_ref<const std::string&>()));
            entry.patchNames = names;
        }
    }
    if (const auto common = value.find("common"); common != value.end())
        entry.common = is_truthy(*common);
}

void ManifestFiles::finish() {
    // Indices are sorted, not entries, so entries are neither copied nor moved during the sort.
    std::vector<std::uint32_t> order(m_entries.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return m_entries[a].name < m_entries[b].name;
    });
    // Sorted stably, a run of equal names starts at the first place and
    // ends with the last value.
    std::vector<bool> dropped;
    std::size_t runStart = 0;
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (m_entries[order[i]].name != m_entries[order[i - 1]].name) {
            runStart = i;
            continue;
        }
        // The flags are allocated only once a duplicate turns up, so a manifest without duplicates
        // returns unchanged.
        if (dropped.empty())
            dropped.resize(m_entries.size());
        // For [a:1, b, a:2] the order is [0, 2, 1]. Entry 0 takes a:2's value and entry 2 is
        // dropped, which leaves [a:2, b].
        m_entries[order[runStart]] = m_entries[order[i]];
        dropped[order[i]] = true;
    }
    if (dropped.empty())
        return;
    std::deque<ManifestEntry> kept;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!dropped[i])
            kept.push_back(m_entries[i]);
    }
    m_entries = std::move(kept);
}

PatchManifest readPatchManifest(std::string_view text) {
    PatchManifest manifest;
    // Each entry is converted as soon as it is read, and its JSON dropped.
    const MemberHandler member = [&](std::string&& name, nlohmann::ordered_json&& value) {
        manifest.files.add(name, value);
    };
    // When the parser starts over, the entries gathered so far and their blocks are dropped.
    const std::function<void()> restart = [&] { manifest.files.clear(); };
    manifest.document = parseHandingMembersOf(text, "files", member, restart);
    manifest.files.finish();
    return manifest;
}

void ManifestFiles::clear() {
    m_entries.clear();
    m_blocks.clear();
    m_large.clear();
    m_used = 0;
    // With no blocks and no room, the next allocate always opens a fresh block.
    m_room = 0;
}

}  // namespace launcher::patcher
