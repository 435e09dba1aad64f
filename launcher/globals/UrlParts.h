#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// A URL split into its five parts, the way the rest of the launcher reads
// URLs: "scheme://netloc/path?query#fragment". A part that is absent is
// empty; `hasNetloc` tells an empty network location from none.
struct UrlParts {
    std::string scheme;  // lower case
    std::string netloc;
    std::string path;
    std::string query;
    std::string fragment;
    bool hasNetloc = false;

    static UrlParts split(std::string_view url);
    std::string join() const;

    // Host name: lower case, without user information, port or IPv6
    // brackets; nothing when there is none.
    std::optional<std::string> hostname() const;
    // The port, when the network location names one; nothing when it names
    // none or one that is not a number from 0 to 65535.
    std::optional<int> port() const;
    // Whether the network location names a port at all (valid or not).
    bool hasPort() const;
};

std::string toLower(std::string_view text);

}  // namespace launcher
