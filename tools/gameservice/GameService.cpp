/*
 * Answers HTTPS requests for the hosts of one domain from a content folder loaded once in the
 * constructor. handle() routes each request by its Host header to the web site, the API or a
 * download host, refuses unsafe paths, offers the request to any test script for that host label
 * and path, and otherwise answers from the content. Gated distributions need the cookie that POST
 * /auth sets through Logins. Download bodies stream in chunks paced by the throttle. Every request
 * ends as a ServedRequest that is logged, optionally written to the record file, and kept under
 * m_mutex, where served(), waitForServed() and the script table also meet.
 */
#include "tools/gameservice/GameService.h"

#include "launcher/globals/Log.h"
#include "launcher/text/Utf8.h"
#include "tools/gameservice/ServiceError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <regex>

namespace launcher::gameservice {

namespace {

// Set by answerGate and read back by gateCookie on later downloads.
constexpr const char* GATE_COOKIE = "velmora_gate";
// Upper bound on what one content-provider call writes, so a throttled download checks its pace
// and the stop signal at least once per chunk.
constexpr std::size_t CHUNK = 16 * 1024;
constexpr const char* FORM_TYPE = "application/x-www-form-urlencoded";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The Host header without its port, lower case, without a trailing dot.
std::string hostOf(const httplib::Request& request) {
    // A colon counts as a port separator only when no ']' follows it: "[::1]" stays whole, while
    // "[::1]:8443" loses ":8443". Trailing dots go, so "velmora.test." routes like "velmora.test".
    std::string host = lower(request.get_header_value("Host"));
    if (const auto colon = host.rfind(':');
        colon != std::string::npos && host.find(']', colon) == std::string::npos)
        host.erase(colon);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

// A path the service may look up: absolute, plain UTF-8 text, no
// backslashes and no "." or ".." parts.
bool isSafeRequestPath(const std::string& path) {
    if (path.empty() || path.front() != '/' || !text::isValidUtf8(path) ||
        path.find('\\') != std::string::npos)
        return false;
    if (std::any_of(path.begin(), path.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return false;
    // Walks the parts between slashes. The <= lets a final empty part after a trailing '/' be
    // visited. For "/a/../b" the parts are "a", ".." and "b", and ".." refuses the path. Empty
    // parts from "//" are allowed.
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto part = std::string_view(path).substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

void sendJson(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(body.dump() + "\n", "application/json");
}

void sendText(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

// The fields of a form-encoded body (never of the query); without one the
// answer is 415.
std::optional<httplib::Params> formFields(const httplib::Request& request,
                                          httplib::Response& response) {
    // rfind at 0 is a prefix test, so "application/x-www-form-urlencoded; charset=utf-8" is
    // accepted too.
    if (request.get_header_value("Content-Type").rfind(FORM_TYPE, 0) != 0) {
        sendText(response, 415, std::string("send the form as ") + FORM_TYPE);
        return std::nullopt;
    }
    httplib::Params fields;
    // Only the body is parsed, so fields placed in the URL query never reach Logins.
    httplib::detail::parse_query_text(request.body, fields);
    return fields;
}

// A missing field becomes the empty string. For a field repeated in the body, the multimap's find
// picks one of its values.
std::string field(const httplib::Params& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

// The value of the gate cookie among the request's cookies.
std::string gateCookie(const httplib::Request& request) {
    // Scans every Cookie header, splits on ';' and drops leading spaces. The first pair starting
    // with "velmora_gate=" wins: "a=1; velmora_gate=xyz" gives "xyz". With no such pair the result
    // is empty.
    const std::string prefix = std::string(GATE_COOKIE) + "=";
    const auto [first, last] = request.headers.equal_range("Cookie");
    for (auto header = first; header != last; ++header) {
        std::string_view rest = header->second;
        while (!rest.empty()) {
            const auto end = std::min(rest.find(';'), rest.size());
            auto pair = rest.substr(0, end);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            if (pair.substr(0, prefix.size()) == prefix)
                return std::string(pair.substr(prefix.size()));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return {};
}

// HEAD counts as a read, so it goes wherever GET does.
bool isRead(const httplib::Request& request) {
    return request.method == "GET" || request.method == "HEAD";
}

// Returns the note that handle() logs and records.
std::string methodNotAllowed(httplib::Response& response, const char* allowed) {
    response.set_header("Allow", allowed);
    sendText(response, 405, "use " + std::string(allowed));
    return "method not allowed";
}

}  // namespace

bool isServiceDomain(const std::string& domain) {
    // Needs one or more dot-terminated labels of 1 to 63 lower-case letters, digits or inner
    // hyphens, then "test" or "localhost". "velmora.test" matches. "test" alone and "Velmora.test"
    // do not. The 253 limit is the overall host-name length.
    static const std::regex pattern(
        "(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+(?:test|localhost)");
    return domain.size() <= 253 && std::regex_match(domain, pattern);
}

struct GameService::Route {
    enum Kind { Site, Api, Download, Unknown } kind = Unknown;
    std::string label;         // the host's first label ("" for the domain itself)
    std::string distribution;  // of a download host
};

// Members are built in declaration order, so m_content is loaded before m_logins takes its
// accounts. The server is created last, after the domain check, the record file and the
// certificate, so no request is handled before these exist.
GameService::GameService(GameServiceOptions options)
    : m_options(std::move(options)),
      m_content(loadContent(m_options.content)),
      m_logins(m_content.accounts) {
    if (!isServiceDomain(m_options.domain)) {
        throw ServiceError("the domain " + quoteForLog(m_options.domain) +
                           " is not a host name ending in .test or .localhost");
    }
    // The record file is truncated, so each run starts with an empty record.
    if (!m_options.record.empty()) {
        m_record.open(m_options.record, std::ios::trunc);
        if (!m_record)
            throw ServiceError(m_options.record.string() + ": cannot be written");
    }
    // A given leaf is used as is and no CA is made. Otherwise the new CA's leaf covers the domain
    // and one label below it, such as download-beta.velmora.test.
    test::TestLeaf leaf;
    if (m_options.leaf) {
        leaf = *m_options.leaf;
    } else {
        m_ca = std::make_unique<test::TestCa>();
        leaf = m_ca->issue({m_options.domain, "*." + m_options.domain});
    }
    m_server = std::make_unique<test::LoopbackServer>(leaf, m_options.port);
    m_server->otherwise([this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
}

GameService::~GameService() {
    // Stop serving before anything the handlers use goes.
    m_server.reset();
}

std::vector<std::string> GameService::hostNames() const {
    const std::string& domain = m_options.domain;
    // The live distribution, named "", is served by download.; each named one gets its own
    // download-<name> host.
    std::vector<std::string> names{domain, "www." + domain, "api." + domain, "download." + domain};
    for (const auto& [name, distribution] : m_content.distributions) {
        if (!name.empty())
            names.push_back("download-" + name + "." + domain);
    }
    return names;
}

std::string GameService::url(const std::string& hostLabel, std::string_view path) const {
    // The port is left out only when it is 443.
    std::string text = "https://" + (hostLabel.empty() ? "" : hostLabel + ".") + m_options.domain;
    if (port() != 443)
        text += ":" + std::to_string(port());
    return text + std::string(path);
}

std::filesystem::path GameService::caPath() const {
    return m_ca ? m_ca->certPath() : std::filesystem::path();
}

GameService::Route GameService::route(const std::string& host) const {
    const std::string suffix = "." + m_options.domain;
    Route route;
    if (host == m_options.domain) {
        route.kind = Route::Site;
        return route;
    }
    if (host.size() <= suffix.size() ||
        host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return route;
    route.label = host.substr(0, host.size() - suffix.size());
    if (route.label == "www") {
        route.kind = Route::Site;
    } else if (route.label == "api") {
        route.kind = Route::Api;
    } else if (route.label == "download") {
        route.kind = Route::Download;
    } else if (route.label.rfind("download-", 0) == 0 &&
               m_content.distributions.count(route.label.substr(9))) {
        route.kind = Route::Download;
        route.distribution = route.label.substr(9);
    }
    return route;
}

void GameService::handle(const httplib::Request& request, httplib::Response& response) {
    // The status stays 0 until the response is set below.
    ServedRequest served{hostOf(request), request.method, request.path, 0, {}};
    const Route where = route(served.host);
    // The order matters: unknown hosts get 421 and unsafe paths 400 before any script runs, so
    // scripts only see routed, safe paths.
    if (where.kind == Route::Unknown) {
        sendText(response, 421, "this service answers for " + m_options.domain + " only");
        served.note = "not a host of this service";
    } else if (!isSafeRequestPath(request.path)) {
        sendText(response, 400, "refused path");
        served.note = "refused path";
    } else if (const auto script = findScript(where.label, request.path);
               script && (*script)(request, response)) {
        served.note = "scripted";
    } else {
        served.note = answer(request, response, where);
    }
    served.status = response.status;

    if (m_options.logRequests) {
        // Only "?..." marks a query, and request.path carries none, so query values never reach
        // the log or the record.
        logLine(":GameService: " + escapeControls(served.host) + " " +
                escapeControls(served.method) + " " + escapeControls(served.path) +
                (request.target.find('?') != std::string::npos ? "?..." : "") + " " +
                std::to_string(served.status) +
                (served.note.empty() ? "" : " (" + served.note + ")"));
    }
    remember(std::move(served));
}

std::string GameService::answer(const httplib::Request& request, httplib::Response& response,
                                const Route& where) {
    // Site and Unknown both fall through to the site content. Unknown cannot arrive here, since
    // handle() has already answered it with 421.
    switch (where.kind) {
        case Route::Api:
            return answerApi(request, response);
        case Route::Download: {
            const auto found = m_content.distributions.find(where.distribution);
            return answerDownload(request, response,
                                  found == m_content.distributions.end() ? nullptr : &found->second,
                                  where.distribution);
        }
        case Route::Site:
        case Route::Unknown:
            break;
    }
    if (!isRead(request))
        return methodNotAllowed(response, "GET");
    // Site files are never throttled.
    return sendFrom(m_content.site, request.path, response, false);
}

std::string GameService::answerApi(const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    // A form that reaches Logins is always answered with 200; success or failure lies in the JSON
    // reply.
    if (path == "/login/") {
        if (request.method != "POST")
            return methodNotAllowed(response, "POST");
        const auto fields = formFields(request, response);
        if (!fields)
            return "login: not a form";
        auto answer = m_logins.login(field(*fields, "username"), field(*fields, "password"),
                                     field(*fields, "gtoken"));
        sendJson(response, 200, answer.reply);
        return answer.note;
    }
    if (!isRead(request))
        return methodNotAllowed(response, "GET");
    if (path == "/launcher/bgimg/") {
        if (m_content.backgroundPath.empty()) {
            sendText(response, 404, "no live background");
            return "no live background";
        }
        // The background URL is absolute, on the api host with the service's current port.
        sendJson(response, 200, {{"url", url("api", m_content.backgroundPath)}});
        return {};
    }
    if (path == "/releases/feed/") {
        // The live distribution is the one named "". A server-version of "1.0.3" gives
        // [{"version":"v1.0.3"}].
        const auto live = m_content.distributions.find("");
        if (live == m_content.distributions.end() || live->second.serverVersion.empty()) {
            sendText(response, 404, "no server version");
            return "no server version";
        }
        sendJson(response, 200,
                 nlohmann::json::array({{{"version", "v" + live->second.serverVersion}}}));
        return {};
    }
    return sendFrom(m_content.api, path, response, false);
}

std::string GameService::answerDownload(const httplib::Request& request,
                                        httplib::Response& response,
                                        const Distribution* distribution, const std::string& name) {
    const std::string& path = request.path;
    // /auth is matched before the read check, so a GET /auth gets 405 with Allow: POST rather than
    // a file lookup.
    if (path == "/auth") {
        if (request.method != "POST")
            return methodNotAllowed(response, "POST");
        if (!distribution || !distribution->gated) {
            sendText(response, 404, "no gate");
            return "no gate";
        }
        return answerGate(request, response, *distribution);
    }
    if (!isRead(request))
        return methodNotAllowed(response, "GET");
    // The launcher's update files are downloads too: the throttle slows them
    // alike (its manifests are a few hundred bytes).
    if (name.empty() && path.rfind("/launcher/", 0) == 0)
        return sendFrom(m_content.launcher, path, response, true);
    if (!distribution)
        return sendFrom({}, path, response, false);
    // A cookie opens files only if Logins accepts it for this distribution's name, so a cookie
    // from one gated host is refused on another.
    if (distribution->gated) {
        const std::string cookie = gateCookie(request);
        if (!m_logins.opens(cookie, name)) {
            sendJson(response, 401, {{"reason", "log in first"}});
            return cookie.empty() ? "gated: no cookie" : "gated: cookie not valid here";
        }
    }
    return sendFrom(distribution->files, path, response, true);
}

std::string GameService::answerGate(const httplib::Request& request, httplib::Response& response,
                                    const Distribution& distribution) {
    const auto fields = formFields(request, response);
    if (!fields)
        return "gate: not a form";
    const auto pass = m_logins.passGate(distribution.name, field(*fields, "token"));
    // The cookie is set only when Logins issued one. Path=/ sends it with every file request to
    // this host.
    if (!pass.cookie.empty()) {
        response.set_header("Set-Cookie", std::string(GATE_COOKIE) + "=" + pass.cookie +
                                              "; Path=/; Secure; HttpOnly");
    }
    sendJson(response, pass.status, pass.body);
    return pass.note;
}

std::string GameService::sendFrom(const Resources& resources, const std::string& path,
                                  httplib::Response& response, bool throttled) const {
    const auto found = resources.find(path);
    if (found == resources.end()) {
        sendText(response, 404, "not found");
        return "not found";
    }
    sendResource(response, found->second, throttled);
    return {};
}

void GameService::sendResource(httplib::Response& response, const Resource& resource,
                               bool throttled) const {
    response.status = 200;
    // An empty body is answered directly, without a content provider or throttling.
    const auto body = resource.body;
    if (body->empty()) {
        response.set_content(std::string(), resource.contentType);
        return;
    }
    // A rate of 0 turns pacing off even for download hosts.
    const std::uint64_t rate = throttled ? m_options.throttle : 0;
    const auto start = std::chrono::steady_clock::now();
    response.set_content_provider(
        body->size(), resource.contentType,
        [this, body, rate, start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Each call writes at most one CHUNK of what the server asked for.
            const std::size_t size = std::min(length, CHUNK);
            if (rate > 0) {
                // No more than `rate` bytes by any moment since the start.
                const auto due =
                    start + std::chrono::microseconds((offset + size) * 1'000'000 / rate);
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                    due - std::chrono::steady_clock::now());
                // When waitForStop reports a stop, returning false ends the body early instead of
                // sleeping out the wait.
                if (wait.count() > 0 && m_server->waitForStop(wait))
                    return false;
            }
            return sink.write(body->data() + offset, size);
        });
}

// The script for this host label is tried before the one registered with the empty label for any
// host. The script is returned as a copy and runs after the lock is released, so a script may call
// script() or clearScripts().
std::optional<GameService::Script> GameService::findScript(const std::string& hostLabel,
                                                           const std::string& path) const {
    const std::lock_guard lock(m_mutex);
    for (const auto& key : {std::pair{hostLabel, path}, std::pair{std::string(), path}}) {
        if (const auto found = m_scripts.find(key); found != m_scripts.end())
            return found->second;
    }
    return std::nullopt;
}

void GameService::script(const std::string& hostLabel, const std::string& path, Script script) {
    const std::lock_guard lock(m_mutex);
    m_scripts[{hostLabel, path}] = std::move(script);
}

void GameService::clearScripts() {
    const std::lock_guard lock(m_mutex);
    m_scripts.clear();
}

// The counter is shared by every copy of the script. fetch_sub returns the old value: with times
// 2, two requests see 2 and 1 and fail, while the third sees 0 and passes on. With times 0 nothing
// ever fails.
GameService::Script GameService::failing(int status, int times) {
    auto left = std::make_shared<std::atomic<int>>(times);
    return [status, left](const httplib::Request&, httplib::Response& response) {
        if (left->fetch_sub(1) <= 0)
            return false;
        sendText(response, status, "scripted failure");
        return true;
    };
}

// The script captures this, so it must not be used after the service is destroyed.
GameService::Script GameService::delaying(std::chrono::milliseconds time) const {
    return [this, time](const httplib::Request&, httplib::Response&) {
        m_server->waitForStop(time);
        return false;
    };
}

// The record line is written under the lock so lines from concurrent requests do not interleave.
// The replace handler turns invalid UTF-8 in the host or path into replacement characters instead
// of throwing. endl flushes each line. Waiters are notified after the lock is released.
void GameService::remember(ServedRequest served) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_record.is_open()) {
            const nlohmann::ordered_json line{{"host", served.host},
                                              {"method", served.method},
                                              {"path", served.path},
                                              {"status", served.status},
                                              {"note", served.note}};
            m_record << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                     << std::endl;
        }
        m_served.push_back(std::move(served));
    }
    m_changed.notify_all();
}

// Returns a copy, so callers can read it while requests keep arriving.
std::vector<ServedRequest> GameService::served() const {
    const std::lock_guard lock(m_mutex);
    return m_served;
}

bool GameService::waitForServed(const std::function<bool(const ServedRequest&)>& match,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The predicate is checked before waiting, so a request served before the call also counts.
    // The result is false only if nothing matches when the timeout runs out.
    return m_changed.wait_for(lock, timeout,
                              [&] { return std::any_of(m_served.begin(), m_served.end(), match); });
}

}  // namespace launcher::gameservice
