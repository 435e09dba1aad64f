#pragma once

#include "launcher/globals/Expected.h"
#include "launcher/net/HttpTypes.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// A test deployment of the game service that one launcher has been pointed
// at by a test-environment.json beside it. A plain record: testenv::load
// checks the values, construction takes them as they are.
class TestEnvironment {
public:
    explicit TestEnvironment(std::string domain, std::optional<std::string> ca_bundle = {},
                             std::optional<std::string> update_public_key = {},
                             std::string folder = ".");

    std::string domain;                            // lower case, no trailing dot, under .test
    std::optional<std::string> ca_bundle;          // path of the test CA bundle
    std::optional<std::string> update_public_key;  // 64 lower-case hex characters
    std::string folder;                            // the folder of test-environment.json

    // The INI file that holds this environment's settings.
    std::string settings_path() const;
    // The credential-store service name of saved logins in this environment.
    std::string keyring_service(std::string_view live_service) const;
    // Whether a URL (any text containing "//") or a host name lies on the test domain.
    bool covers(std::string_view url_or_host) const;
    // A live host name as this environment serves it; other hosts lower-cased.
    std::string rewrite_host(std::string_view host) const;
    // A live URL with its host moved onto the test domain; any other URL unchanged.
    std::string rewrite(const std::string& url) const;
    // The trust of an HTTPS request: the test CA alone on the test domain.
    net::TlsTrust verify(std::string_view url) const;

    // Whether host:port proves, to a TLS client that trusts only the test
    // CA, that it holds the certificate leaf_der. False without a CA bundle
    // or for a host outside the test domain (no connection then). Network
    // and TLS failures answer false with a log line; an unusable CA bundle
    // is an error.
    Expected<bool> presents_trusted_leaf(
        const std::string& host, int port, std::string_view leaf_der,
        std::chrono::seconds timeout = std::chrono::seconds(5)) const;
};

}  // namespace launcher
