#pragma once

#include <string>

namespace launcher::updater {

// The macOS tools that install a launcher update, by absolute path.
struct MacTools {
    std::string open = "/usr/bin/open";
    std::string hdiutil = "/usr/bin/hdiutil";
    std::string codesign = "/usr/bin/codesign";
    std::string ditto = "/usr/bin/ditto";
};

}  // namespace launcher::updater
