#pragma once

#include "tests/support/TestCa.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace launcher::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the loopback service received it.
struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // as sent, after "?"; empty without one
    HeaderList headers;
    std::string body;
    int remotePort = -1;  // the client's port: the same for requests on one connection

    // The first header of this name (any case), if there is one.
    std::optional<std::string> header(std::string_view name) const;
};

// An HTTP or HTTPS service on 127.0.0.1 at a free port, serving on its own
// threads until it is destroyed. Handlers are found by method and exact path
// (the query is not part of it); a path without a handler answers 404. Every
// request is recorded. The destructor returns within about a second, also
// while requests hang.
//
//     LoopbackServer server(ca.issue({"127.0.0.1"}));
//     server.reply("/patcher.json", 200, R"({"files":{}})");
//     session.get(server.url("/patcher.json"), options);
//     EXPECT_EQ(server.requests().at(0).header("User-Agent"), "...");
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer();  // plain HTTP
    // HTTPS with this certificate, at `port` (0: a free port). Throws
    // std::runtime_error naming the reason when the port cannot be had.
    explicit LoopbackServer(const TestLeaf& leaf, int port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    bool isHttps() const { return m_https; }
    // "http://127.0.0.1:<port>" or "https://..." followed by `path`.
    std::string url(std::string_view path = "/") const;
    // The same with another host name in it (which must reach 127.0.0.1).
    std::string urlWithHost(std::string_view host, std::string_view path = "/") const;

    // A handler of one's own for `method` ("GET", "POST", ...; "*" for any
    // method) on `path`; replaces an earlier one for the same pair.
    void on(const std::string& method, const std::string& path, Handler handler);

    // Canned behaviours; each answers any method on `path`.
    // Answers with this status, body and headers ("Content-Type" included).
    void reply(const std::string& path, int status, std::string body = {}, HeaderList headers = {});
    // Answers and sets a cookie: `setCookie` is the header's value, e.g.
    // "gate=abc; Path=/; HttpOnly".
    void replyWithCookie(const std::string& path, std::string setCookie, int status = 200,
                         std::string body = {});
    // 200 with a declared Content-Length; sends the chunks one by one with
    // `delay` between two chunks.
    void streamSlowly(const std::string& path, std::vector<std::string> chunks,
                      std::chrono::milliseconds delay);
    // Accepts the request and never answers, until the service stops.
    void hang(const std::string& path);
    // Sends the status line and headers (Content-Length: `declaredLength`),
    // then nothing more until the service stops.
    void hangAfterHead(const std::string& path, int status = 200,
                       std::size_t declaredLength = 1000);
    // Declares `declaredLength` bytes, sends only `sent`, then closes.
    void closeEarly(const std::string& path, std::size_t declaredLength, std::string sent);
    // Redirects to `location` with this 3xx status.
    void redirect(const std::string& path, std::string location, int status = 302);

    // Answers the requests that no handler of on() takes (without one: 404).
    void otherwise(Handler handler);
    // Sleeps up to `time`; true when the service is stopping. For handlers
    // that pace or delay their answer.
    bool waitForStop(std::chrono::milliseconds time) const;

    // What was received so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void start(int port = 0);
    void dispatch(const httplib::Request& request, httplib::Response& response);
    void waitForStop() const;

    std::unique_ptr<httplib::Server> m_server;
    bool m_https = false;
    int m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> m_handlers;
    Handler m_otherwise;
    std::vector<RecordedRequest> m_requests;
};

}  // namespace launcher::test
