/*
 * Implements the test-environment record: paths and names derived from its folder and domain, the
 * mapping of live hosts and URLs onto the test domain, and a TLS probe against the test CA.
 * rewrite splits a URL with UrlParts, passes its host to rewrite_host, and rebuilds the URL only
 * when the host changed. covers decides which URLs get the test CA in verify, and whether
 * presents_trusted_leaf may connect at all. The probe builds an OpenSSL context that trusts only
 * the bundle and connects with connectTcp under a NoSigpipeScope. It then compares the server's
 * leaf certificate with leaf_der byte for byte.
 */
#include "launcher/globals/TestEnvironment.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/TcpSocket.h"
#include "launcher/globals/UrlParts.h"
#include "launcher/globals/testenv.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>

namespace launcher {
namespace {

std::string stripTrailingDots(std::string host) {
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isHostOf(std::string_view host, std::string_view domain) {
    // Matches a suffix only on a dot boundary: with domain "x.test", both "x.test" and "a.x.test"
    // match, but "ax.test" does not.
    return host == domain || endsWith(host, "." + std::string(domain));
}

// Maps the labels left of the live domain. The bare domain and "www" both become "www", "api" and
// "download" keep their name, and anything else gets no fixed mapping.
std::optional<std::string> mappedHost(std::string_view sub) {
    if (sub.empty() || sub == "www")
        return "www";
    if (sub == "api" || sub == "download")
        return std::string(sub);
    return std::nullopt;
}

std::string openSslError() {
    std::string text;
    // Drains OpenSSL's per-thread error queue, so a call also clears the queue for the next
    // operation.
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? "unknown TLS error" : text;
}

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

}  // namespace

TestEnvironment::TestEnvironment(std::string domain_, std::optional<std::string> ca_bundle_,
                                 std::optional<std::string> update_public_key_, std::string folder_)
    : domain(std::move(domain_)),
      ca_bundle(std::move(ca_bundle_)),
      update_public_key(std::move(update_public_key_)),
      folder(std::move(folder_)) {}

std::string TestEnvironment::settings_path() const {
    return (std::filesystem::path(folder) / testenv::SETTINGS_FILE_NAME).string();
}

std::string TestEnvironment::keyring_service(std::string_view live_service) const {
    return std::string(live_service) + " (TEST " + domain + ")";
}

bool TestEnvironment::covers(std::string_view url_or_host) const {
    std::string host;
    // Anything without "//" is taken as a bare host. A URL with no host yields an empty string,
    // which matches no non-empty domain.
    if (url_or_host.find("//") != std::string_view::npos)
        host = UrlParts::split(url_or_host).hostname().value_or("");
    else
        host = url_or_host;
    return isHostOf(stripTrailingDots(toLower(host)), domain);
}

std::string TestEnvironment::rewrite_host(std::string_view host) const {
    const std::string lowered = toLower(host);
    const std::string live = testenv::LIVE_DOMAIN;
    if (!isHostOf(lowered, live))
        return lowered;
    const std::string sub = stripTrailingDots(lowered.substr(0, lowered.size() - live.size()));
    if (auto mapped = mappedHost(sub))
        return *mapped + "." + domain;
    static const std::regex distDownload(testenv::DIST_DOWNLOAD_RE);
    // "download-" and at most 32 characters; longer names never match, and
    // the regex engine should not see them.
    if (sub.size() <= 41 && std::regex_match(sub, distDownload))
        return sub + "." + domain;
    return lowered;
}

std::string TestEnvironment::rewrite(const std::string& url) const {
    UrlParts parts = UrlParts::split(url);
    const auto host = parts.hostname();
    if (!host)
        return url;
    const std::string newHost = rewrite_host(*host);
    // hostname() and rewrite_host both lower-case the host. So a URL that needs no move comes back
    // exactly as given, not re-joined.
    if (newHost == *host)
        return url;
    // A port that is not a number cannot be carried over; leave such a URL alone.
    const auto port = parts.port();
    if (parts.hasPort() && !port)
        return url;
    parts.netloc = newHost;
    // Any user information in the old netloc is dropped with the host; only the port is carried
    // over.
    if (port)
        parts.netloc += ":" + std::to_string(*port);
    return parts.join();
}

net::TlsTrust TestEnvironment::verify(std::string_view url) const {
    if (ca_bundle && covers(url))
        return net::TlsTrust::only(*ca_bundle);
    return net::TlsTrust::normal();
}

Expected<bool> TestEnvironment::presents_trusted_leaf(const std::string& host, int port,
                                                      std::string_view leaf_der,
                                                      std::chrono::seconds timeout) const {
    if (!ca_bundle || !covers(host))
        return false;

    // Cleared first so that openSslError reports only this call's errors.
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx)
        return Expected<bool>::failure(openSslError());
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // Only the test CA: the system's trust store is never loaded here.
    if (SSL_CTX_load_verify_locations(ctx.get(), ca_bundle->c_str(), nullptr) != 1)
        return Expected<bool>::failure("cannot load the test CA bundle " + *ca_bundle + ": " +
                                       openSslError());

    const auto fail = [&](const std::string& error) {
        logLine(":TestEnvironment: " + escapeControls(host) + ":" + std::to_string(port) +
                " failed verification against the test CA: " + escapeControls(error));
        return false;
    };

    auto socket = platform::connectTcp(host, port, timeout);
    if (!socket)
        return fail(socket.error());

    // Covers the writes of the handshake and of SSL_shutdown, which may hit a connection the
    // server has already closed.
    platform::NoSigpipeScope noSigpipe;
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(socket.value().handle())) != 1 ||
        SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1 ||
        SSL_set1_host(ssl.get(), host.c_str()) != 1)
        return fail(openSslError());

    if (SSL_connect(ssl.get()) != 1) {
        // A handshake rejected over the certificate reports the verification reason. Otherwise the
        // OpenSSL queue explains the failure, or errno does when a plain socket error left the
        // queue empty.
        const long verdict = SSL_get_verify_result(ssl.get());
        if (verdict != X509_V_OK)
            return fail(std::string("certificate verify failed: ") +
                        X509_verify_cert_error_string(verdict));
        const int savedErrno = errno;
        std::string error = openSslError();
        if (error == "unknown TLS error" && savedErrno != 0)
            error = std::strerror(savedErrno);
        return fail(error);
    }

    std::unique_ptr<X509, X509Free> leaf(SSL_get1_peer_certificate(ssl.get()));
    bool same = false;
    if (leaf) {
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_X509 allocates the DER buffer itself; it is freed right after
        // the comparison.
        const int length = i2d_X509(leaf.get(), &der);
        if (length > 0) {
            same = std::string_view(reinterpret_cast<const char*>(der),
                                    static_cast<std::size_t>(length)) == leaf_der;
            OPENSSL_free(der);
        }
    }
    // A one-way close is enough here: the answer is already known, and the descriptor is closed
    // when `socket` goes out of scope after `ssl`.
    SSL_shutdown(ssl.get());
    return same;
}

}  // namespace launcher
