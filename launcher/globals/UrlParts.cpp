/*
 * Splits URLs into scheme, network location, path, query and fragment, and puts them back
 * together. It also reads the host and port out of the network location. split peels the parts off
 * the front and back in a fixed order. hostname, port and hasPort all go through hostPort and
 * portText, so user information and IPv6 brackets are handled the same way in each.
 */
#include "launcher/globals/UrlParts.h"

#include <algorithm>
#include <cctype>

namespace launcher {
namespace {

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The host-and-port part of the network location: after any user information.
std::string_view hostPort(std::string_view netloc) {
    // Uses rfind, so an '@' inside the user information does not end it early: "a@b@host:1" gives
    // "host:1".
    const auto at = netloc.rfind('@');
    return at == std::string_view::npos ? netloc : netloc.substr(at + 1);
}

// The text after the host that should hold ":port", or nothing.
std::optional<std::string_view> portText(std::string_view hp) {
    // A bracketed IPv6 host holds colons of its own, so the port is looked for only after the
    // closing bracket: "[::1]:8080" gives "8080".
    if (!hp.empty() && hp.front() == '[') {
        const auto close = hp.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto rest = hp.substr(close + 1);
        if (rest.empty() || rest.front() != ':')
            return std::nullopt;
        return rest.substr(1);
    }
    const auto colon = hp.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return hp.substr(colon + 1);
}

}  // namespace

std::string toLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

UrlParts UrlParts::split(std::string_view url) {
    UrlParts parts;
    const auto colon = url.find(':');
    // A scheme needs a leading letter and only scheme characters before the first colon. Otherwise
    // nothing is taken as a scheme: "a/b:c" stays whole, because '/' is not a scheme character.
    if (colon != std::string_view::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(url.front())) &&
        std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeChar)) {
        parts.scheme = toLower(url.substr(0, colon));
        url.remove_prefix(colon + 1);
    }
    if (url.substr(0, 2) == "//") {
        url.remove_prefix(2);
        const auto end = url.find_first_of("/?#");
        parts.netloc = std::string(url.substr(0, end));
        parts.hasNetloc = true;
        // After the netloc, the rest keeps its leading '/', '?' or '#' for the steps below.
        url = end == std::string_view::npos ? std::string_view{} : url.substr(end);
    }
    // The fragment is cut off before the query, so a '?' inside the fragment stays part of it.
    if (const auto hash = url.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(url.substr(hash + 1));
        url = url.substr(0, hash);
    }
    if (const auto question = url.find('?'); question != std::string_view::npos) {
        parts.query = std::string(url.substr(question + 1));
        url = url.substr(0, question);
    }
    parts.path = std::string(url);
    return parts;
}

std::string UrlParts::join() const {
    std::string url;
    if (!scheme.empty())
        url = scheme + ":";
    if (hasNetloc || !netloc.empty()) {
        url += "//" + netloc;
        // Without this slash, a relative path would run straight into the host.
        if (!path.empty() && path.front() != '/')
            url += '/';
    }
    url += path;
    if (!query.empty())
        url += "?" + query;
    if (!fragment.empty())
        url += "#" + fragment;
    return url;
}

std::optional<std::string> UrlParts::hostname() const {
    std::string_view hp = hostPort(netloc);
    std::string_view host;
    if (!hp.empty() && hp.front() == '[') {
        const auto close = hp.find(']');
        // Without a closing bracket, everything after '[' is taken as the host.
        host = hp.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        host = hp.substr(0, hp.find(':'));
    }
    if (host.empty())
        return std::nullopt;
    return toLower(host);
}

bool UrlParts::hasPort() const {
    return portText(hostPort(netloc)).has_value();
}

std::optional<int> UrlParts::port() const {
    const auto text = portText(hostPort(netloc));
    // Allowing at most five digits keeps stoi within int range before the 65535 check.
    if (!text || text->empty() || text->size() > 5 ||
        !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const int value = std::stoi(std::string(*text));
    if (value > 65535)
        return std::nullopt;
    return value;
}

}  // namespace launcher
