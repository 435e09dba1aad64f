#pragma once

// Everything the local game service answers with, read once from a content
// folder when it starts:
//
//   accounts.json          the accounts (Accounts.h)
//   download/              the live game's download host (GameFiles.h)
//   download-<dist>/       the download host of a distribution
//   news.html              the news page, /launcher/ on the API host
//   releasenotes.html      the release-notes page, /releasenotes/ on the API host
//   background.png|.jpg    the background art that /launcher/bgimg/ names
//   site/                  the web site ("/" is site/index.html)
//   launcher/              below /launcher/ on the live download host: signed
//                          launcher manifests (<channel>.json and .sig) and
//                          installers
//
// Only accounts.json is required. The release feed answers with the live
// game's "server-version".

#include "tools/gameservice/Accounts.h"
#include "tools/gameservice/GameFiles.h"
#include "tools/gameservice/Resource.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace launcher::gameservice {

struct GameContent {
    std::vector<Account> accounts;
    std::map<std::string, Distribution> distributions;  // by name; "" is live
    Resources api;                                      // pages and the background picture, by path
    std::string backgroundPath;  // the picture's path on the API host; empty: none
    Resources site;
    Resources launcher;
};

// Reads and checks a content folder; throws ServiceError.
GameContent loadContent(const std::filesystem::path& folder);

// The media type of a served file, by its name.
std::string contentTypeOf(const std::string& name);

}  // namespace launcher::gameservice
