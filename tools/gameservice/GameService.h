#pragma once

#include "tests/support/LoopbackServer.h"
#include "tests/support/TestCa.h"
#include "tools/gameservice/GameContent.h"
#include "tools/gameservice/Logins.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher::gameservice {

struct GameServiceOptions {
    std::filesystem::path content;  // the content folder (GameContent.h)
    // The domain whose hosts the service answers for: the web site (the
    // domain and www.), api., download. and download-<dist>. It ends in
    // ".test" (what a launcher's test environment accepts) or ".localhost"
    // (which resolves to 127.0.0.1 without a hosts file).
    std::string domain = "velmora.test";
    int port = 0;  // on 127.0.0.1; 0: a free port
    // The service's certificate, for every host of the domain; unset: a new
    // test CA issues one, see caPath().
    std::optional<test::TestLeaf> leaf;
    // Bytes per second for the files of the download hosts, so that a patch
    // run takes long enough to be watched; 0: no limit.
    std::uint64_t throttle = 0;
    // A file that receives every request as one JSON line; empty: none.
    std::filesystem::path record;
    // Every request is also logged as one line on standard output.
    bool logRequests = true;
};

// One request as the service understood it. Nothing in it is a secret: no
// password, code, token or cookie value, no query.
struct ServedRequest {
    std::string host;  // the host it was sent to, without the port
    std::string method;
    std::string path;
    int status = 0;
    std::string note;  // what the service made of it
};

// The local game service: HTTPS on 127.0.0.1 for the hosts of one domain,
// serving a content folder read once at the start. Tests use it in-process
// and script its answers; velmora-gameservice runs it as a program.
class GameService final {
public:
    // Throws ServiceError (content, accounts, domain) or std::runtime_error
    // (a taken port, a certificate that cannot be made) with a clear message.
    explicit GameService(GameServiceOptions options);
    ~GameService();
    GameService(const GameService&) = delete;
    GameService& operator=(const GameService&) = delete;

    int port() const { return m_server->port(); }
    const std::string& domain() const { return m_options.domain; }
    const GameContent& content() const { return m_content; }
    // The host names the service answers for.
    std::vector<std::string> hostNames() const;
    // "https://<label>.<domain>[:<port>]<path>"; the label "" is the domain.
    std::string url(const std::string& hostLabel, std::string_view path) const;
    // The CA certificate (PEM) of the test CA that the service made; empty
    // when its certificate was given.
    std::filesystem::path caPath() const;

    // What the service answered so far, in order, and a wait for a request
    // that `match` accepts.
    std::vector<ServedRequest> served() const;
    bool waitForServed(const std::function<bool(const ServedRequest&)>& match,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Scripted answers, for tests. A script sees the requests for `path` on
    // the host whose first label is `hostLabel` (empty: any host) before the
    // content does; it answers and returns true, or returns false to let the
    // content answer. Hangs, early closes and slow bodies on one path of
    // every host come from http()'s canned behaviours, which take precedence
    // over everything here.
    using Script = std::function<bool(const httplib::Request&, httplib::Response&)>;
    void script(const std::string& hostLabel, const std::string& path, Script script);
    void clearScripts();
    // Answers `status` to the first `times` requests, then lets the content
    // answer.
    static Script failing(int status, int times);
    // Waits `time` (less when the service stops), then lets the content answer.
    Script delaying(std::chrono::milliseconds time) const;

    test::LoopbackServer& http() { return *m_server; }

private:
    struct Route;
    Route route(const std::string& host) const;
    void handle(const httplib::Request& request, httplib::Response& response);
    std::string answer(const httplib::Request& request, httplib::Response& response,
                       const Route& route);
    std::string answerApi(const httplib::Request& request, httplib::Response& response);
    std::string answerDownload(const httplib::Request& request, httplib::Response& response,
                               const Distribution* distribution, const std::string& name);
    std::string answerGate(const httplib::Request& request, httplib::Response& response,
                           const Distribution& distribution);
    // Answers with the resource at `path`, or 404; the note for the log.
    std::string sendFrom(const Resources& resources, const std::string& path,
                         httplib::Response& response, bool throttled) const;
    void sendResource(httplib::Response& response, const Resource& resource, bool throttled) const;
    std::optional<Script> findScript(const std::string& hostLabel, const std::string& path) const;
    void remember(ServedRequest served);

    GameServiceOptions m_options;
    GameContent m_content;
    Logins m_logins;
    std::unique_ptr<test::TestCa> m_ca;
    std::ofstream m_record;
    std::unique_ptr<test::LoopbackServer> m_server;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ServedRequest> m_served;
    std::map<std::pair<std::string, std::string>, Script> m_scripts;
};

// Whether a domain is one the service can answer for (see the options).
bool isServiceDomain(const std::string& domain);

}  // namespace launcher::gameservice
