#pragma once

// The removal of files that the game no longer uses, judged only by the
// manifest that the run has just applied.

#include "launcher/globals/Platform.h"
#include "launcher/patcher/HashCache.h"
#include "launcher/patcher/ManifestFiles.h"

#include <set>
#include <string>
#include <string_view>

namespace launcher::patcher {

// A folder with "\" read as "/" and "/" stripped from both ends.
std::string entryFolder(std::string_view rawPath);

// The first "/"-separated part of a text, after the same clean-up.
std::string topOf(std::string_view text);

// The non-empty folders of the phase files (".mf") that the manifest lists,
// each inside the game folder.
std::set<std::string> phaseFileFolders(const ManifestFiles& files);

// Deletes each name of OBSOLETE_FILES from each phase-file folder where the
// manifest does not list it, dropping its cache entry.
void removeObsoletePhaseFiles(const ManifestFiles& files, HashCache& cache, Platform platform);

// Deletes the old module-built client's folders and modules at the top of
// the game folder unless the manifest lists something under them.
void removeMacModuleBuild(const ManifestFiles& files, HashCache& cache, Platform platform);

}  // namespace launcher::patcher
