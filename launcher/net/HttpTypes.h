#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher::net {

// Which certificates a request trusts. Peer and host verification are
// always on; a CA bundle means that bundle alone.
struct TlsTrust {
    std::optional<std::string> caBundle;  // empty: the system's CA store

    static TlsTrust normal() { return {}; }
    static TlsTrust only(std::string bundlePath) { return {std::move(bundlePath)}; }
    bool isNormal() const { return !caBundle.has_value(); }
    bool operator==(const TlsTrust&) const = default;
};

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// Header names compare without regard to case; the first match wins.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);

struct HttpError {
    enum class Kind {
        Resolve,    // the host name could not be resolved
        Connect,    // no connection (refused, unreachable, connect time-out)
        Timeout,    // the server fell silent for longer than the silence time-out
        Tls,        // handshake failed or the certificate was not trusted
        Redirect,   // a redirect that is not allowed (scheme, or too many)
        TooLarge,   // the body exceeded the request's maximum size
        Transfer,   // the transfer broke off, or any other protocol error
        Cancelled,  // the request's cancellation check answered true
        Aborted,    // the caller's chunk or response handler stopped the transfer
        Usage,      // a URL or option that cannot be requested at all
        Status,     // only from statusError(): the server answered 400 or above
    };
    Kind kind = Kind::Transfer;
    std::string message;  // human-readable, for log lines
};

struct HttpResponse {
    long status = 0;
    Headers headers;           // of the final response only
    std::string body;          // empty for streamed requests
    std::string effectiveUrl;  // after any redirects that were followed
};

// Either a response (of any status) or an error. A 4xx/5xx status is not an
// error here; callers decide, or use statusError().
struct HttpResult {
    HttpResponse response;
    std::optional<HttpError> error;

    bool ok() const { return !error.has_value(); }
    explicit operator bool() const { return ok(); }
};

// "HTTP <status> for <url>" as a Status-kind error when status >= 400.
std::optional<HttpError> statusError(const HttpResponse& response);

struct RequestOptions {
    TlsTrust trust;
    // Name lookup, TCP connect and TLS handshake; zero: libcurl's default.
    std::chrono::milliseconds connectTimeout{10'000};
    // Longest wait for the next byte of the reply (the response head
    // included), not a limit on the whole exchange; zero: no limit.
    std::chrono::milliseconds silenceTimeout{30'000};
    // The whole exchange, from the first connection attempt to the body's
    // last byte, redirects included; zero: no limit.
    std::chrono::milliseconds totalTimeout{0};
    Headers headers;              // added to the session's own
    bool followRedirects = true;  // never for POST
    // Whole-body requests fail with TooLarge past this many bytes.
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    // The trust that a URL needs (for example the launcher's tls_verify).
    // When set, a redirect to a URL that needs another trust than `trust`
    // stops the transfer before anything is sent there (a Redirect error),
    // so that a CA meant for one domain never vouches for another.
    std::function<TlsTrust(std::string_view url)> trustFor;
    // Asked during the transfer, at least about once a second and before
    // every chunk; true stops the request with a Cancelled error. An
    // exception it throws stops the request and is rethrown to the caller.
    std::function<bool()> cancelled;
};

// Form fields in order; encoded as application/x-www-form-urlencoded with
// every byte outside the unreserved set percent-encoded.
using FormFields = std::vector<std::pair<std::string, std::string>>;
std::string encodeForm(const FormFields& fields);

// Percent-encodes every byte outside the unreserved set; bytes listed in
// `keep` (such as "/") stay as they are.
std::string percentEncode(std::string_view text, std::string_view keep = {});

}  // namespace launcher::net
