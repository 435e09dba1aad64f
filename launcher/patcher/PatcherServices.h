#pragma once

#include "launcher/globals/Platform.h"
#include "launcher/net/HttpTypes.h"

#include <functional>
#include <string>
#include <string_view>

namespace launcher::patcher {

// Where a patch run connects and which system it behaves as. The launcher
// leaves every member at its default (the distribution's download host, the
// launcher's trust rules, the running system); tests and the patch-run tool
// point a run at a service of their own.
struct PatcherServices {
    // "host" or "host:port" of the download server; empty: download_host().
    std::string downloadHost;
    // The release feed's URL; empty: URL_RELEASE_NOTES_FEED_API.
    std::string releaseFeedUrl;
    // The trust of a request to a URL; unset: tls_verify().
    std::function<net::TlsTrust(std::string_view url)> trust;
    // The system whose platform builds the run asks for.
    Platform platform = CURRENT_PLATFORM;
    // Apple-silicon hardware (asked only for macOS); unset: is_apple_silicon().
    std::function<bool()> appleSilicon;
};

}  // namespace launcher::patcher
