#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/socket.h>

namespace launcher::test {

namespace {

// Different lengths never compare equal; letters compare without regard to case.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Idle keep-alive connections hold a worker for this long after the
// service stops, which bounds the destructor.
constexpr time_t kKeepAliveSeconds = 1;
constexpr std::size_t kWorkers = 16;

}  // namespace

// The first header whose name matches is returned; later duplicates are ignored.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return std::nullopt;
}

LoopbackServer::LoopbackServer() : m_server(std::make_unique<httplib::Server>()) {
    start();
}

LoopbackServer::LoopbackServer(const TestLeaf& leaf, int port)
    : m_server(std::make_unique<httplib::SSLServer>(leaf.certPem.c_str(), leaf.keyPem.c_str())),
      m_https(true) {
    start(port);
}

void LoopbackServer::start(int port) {
    if (!m_server->is_valid())
        throw std::runtime_error("the loopback service cannot be set up (certificate?)");
    // Each blocked handler, such as one from hang(), holds one of these kWorkers threads until
    // stop.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    m_server->set_keep_alive_max_count(1000);
    m_server->set_keep_alive_timeout(kKeepAliveSeconds);
    // Read and write timeouts are in seconds.
    m_server->set_read_timeout(5);
    m_server->set_write_timeout(5);
    // Without it each reply waits on a delayed acknowledgement (about 40 ms).
    m_server->set_tcp_nodelay(true);
    // The port is ours alone: httplib's default SO_REUSEPORT would let a
    // second service share a taken port without a word.
    m_server->set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    // ".*" sends every path of these methods to dispatch(); matching by path happens there, not in
    // httplib.
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Options(".*", handler);

    if (port == 0) {
        // bind_to_any_port gives back the port it chose, or a value of zero or less on failure,
        // which the check below catches.
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else {
        // errno is cleared first so that a stale value is not reported; the message names errno
        // only when it is set.
        errno = 0;
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (m_port <= 0) {
        const int error = errno;
        throw std::runtime_error("cannot listen on 127.0.0.1" +
                                 (port ? ":" + std::to_string(port) : std::string()) +
                                 (error ? std::string(": ") + std::strerror(error) : ""));
    }
    // The thread holds the raw server pointer; the destructor joins it before m_server goes.
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond, for at most 10 seconds.
    while (!m_server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the loopback service did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    {
        // m_stopping is set under the lock before notifying, so no waiter misses it; it is set
        // before stop() so that blocked handlers return and free their threads.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string LoopbackServer::url(std::string_view path) const {
    return urlWithHost("127.0.0.1", path);
}

std::string LoopbackServer::urlWithHost(std::string_view host, std::string_view path) const {
    std::string text = m_https ? "https://" : "http://";
    text += host;
    text += ':';
    text += std::to_string(m_port);
    if (path.empty() || path.front() != '/')
        text += '/';
    text += path;
    return text;
}

void LoopbackServer::on(const std::string& method, const std::string& path, Handler handler) {
    const std::lock_guard lock(m_mutex);
    // A later handler for the same method and path replaces the earlier one.
    m_handlers[{method, path}] = std::move(handler);
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        const std::lock_guard lock(m_mutex);
        // A request is recorded before any lookup, so unmatched requests are counted too; the
        // query is whatever follows '?' in the target.
        RecordedRequest record;
        record.method = request.method;
        record.path = request.path;
        if (const auto mark = request.target.find('?'); mark != std::string::npos)
            record.query = request.target.substr(mark + 1);
        record.headers.assign(request.headers.begin(), request.headers.end());
        record.body = request.body;
        record.remotePort = request.remote_port;
        m_requests.push_back(std::move(record));

        // A POST to /x with only ("*", "/x") registered falls through to that handler.
        auto found = m_handlers.find({request.method, request.path});
        if (found == m_handlers.end())
            found = m_handlers.find({"*", request.path});
        if (found != m_handlers.end())
            handler = found->second;
        else
            handler = m_otherwise;
    }
    m_changed.notify_all();
    if (!handler) {
        response.status = 404;
        response.set_content("no handler for " + request.path, "text/plain");
        return;
    }
    handler(request, response);
}

void LoopbackServer::otherwise(Handler handler) {
    const std::lock_guard lock(m_mutex);
    m_otherwise = std::move(handler);
}

bool LoopbackServer::waitForStop(std::chrono::milliseconds time) const {
    std::unique_lock lock(m_mutex);
    // True when stopping began within `time`, false when the time ran out.
    return m_changed.wait_for(lock, time, [this] { return m_stopping; });
}

void LoopbackServer::waitForStop() const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopping; });
}

void LoopbackServer::reply(const std::string& path, int status, std::string body,
                           HeaderList headers) {
    on("*", path,
       [status, body = std::move(body), headers = std::move(headers)](const httplib::Request&,
                                                                      httplib::Response& response) {
           // Content-Type is taken out of the list and given to set_content so that it is not sent
           // twice; without it the type is application/octet-stream.
           std::string type = "application/octet-stream";
           response.status = status;
           for (const auto& [name, value] : headers) {
               if (sameName(name, "Content-Type"))
                   type = value;
               else
                   response.headers.emplace(name, value);
           }
           response.set_content(body, type);
       });
}

void LoopbackServer::replyWithCookie(const std::string& path, std::string setCookie, int status,
                                     std::string body) {
    reply(path, status, std::move(body), {{"Set-Cookie", std::move(setCookie)}});
}

void LoopbackServer::streamSlowly(const std::string& path, std::vector<std::string> chunks,
                                  std::chrono::milliseconds delay) {
    on("*", path,
       [this, chunks = std::move(chunks), delay](const httplib::Request&,
                                                 httplib::Response& response) {
           // The declared length is the sum of all the chunks.
           std::size_t total = 0;
           for (const auto& chunk : chunks)
               total += chunk.size();
           response.status = 200;
           response.set_content_provider(
               total, "application/octet-stream",
               [this, chunks, delay](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                   // The provider is asked again at each offset; find the
                   // chunk that starts there.
                   std::size_t start = 0;
                   std::size_t index = 0;
                   // With chunks "ab" and "cde", offset 0 gives index 0 and offset 2 gives index
                   // 1; offset 1 starts no chunk, so the provider returns false and the response
                   // ends.
                   while (index < chunks.size() && start + chunks[index].size() <= offset) {
                       start += chunks[index].size();
                       ++index;
                   }
                   if (index == chunks.size() || start != offset)
                       return false;
                   // No wait comes before the first chunk; each later chunk waits `delay`, and
                   // stopping during that wait ends the stream.
                   if (index > 0 && waitForStop(delay))
                       return false;
                   return sink.write(chunks[index].data(), chunks[index].size());
               });
       });
}

void LoopbackServer::hang(const std::string& path) {
    on("*", path, [this](const httplib::Request&, httplib::Response& response) {
        // It blocks until the destructor sets m_stopping, and only then answers 503.
        waitForStop();
        response.status = 503;
    });
}

void LoopbackServer::hangAfterHead(const std::string& path, int status,
                                   std::size_t declaredLength) {
    on("*", path,
       [this, status, declaredLength](const httplib::Request&, httplib::Response& response) {
           response.status = status;
           // The head with the declared length goes out; the provider then blocks until stop and
           // returns false, so no body follows.
           response.set_content_provider(declaredLength, "application/octet-stream",
                                         [this](std::size_t, std::size_t, httplib::DataSink&) {
                                             waitForStop();
                                             return false;
                                         });
       });
}

void LoopbackServer::closeEarly(const std::string& path, std::size_t declaredLength,
                                std::string sent) {
    on("*", path,
       [declaredLength, sent = std::move(sent)](const httplib::Request&,
                                                httplib::Response& response) {
           response.status = 200;
           response.set_content_provider(
               declaredLength, "application/octet-stream",
               [sent](std::size_t, std::size_t, httplib::DataSink& sink) {
                   // Only `sent` goes out, which can be fewer bytes than declaredLength.
                   sink.write(sent.data(), sent.size());
                   return false;  // closes the connection short of the length
               });
       });
}

void LoopbackServer::redirect(const std::string& path, std::string location, int status) {
    // The response has an empty body and carries only the Location header.
    reply(path, status, {}, {{"Location", std::move(location)}});
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(m_mutex);
    // A copy is taken under the lock, so the caller can read it while requests keep arriving.
    return m_requests;
}

std::size_t LoopbackServer::requestCount() const {
    const std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // True once at least `count` requests are recorded, false if the timeout comes first.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

}  // namespace launcher::test
