#pragma once

#include "tests/support/TestCa.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace launcher::test {

// A TCP service on 127.0.0.1 at a free port that answers each connection,
// one after the other, by running a script over the raw connection: for
// replies that no HTTP library sends (trailers without end, malformed or
// endless heads, hand-made HTTP/2 frames). Optionally TLS with the
// application protocols it may agree to (ALPN, e.g. "h2").
class ScriptedServer {
public:
    class Connection {
    public:
        virtual ~Connection() = default;
        // Reads until `marker` has arrived (or the peer closed, or `max`
        // bytes came without it); answers all of it, the marker included.
        virtual std::string receiveUntil(std::string_view marker, std::size_t max = 1 << 20) = 0;
        // Exactly `size` bytes; fewer when the peer closed.
        virtual std::string receive(std::size_t size) = 0;
        // False once the peer is gone.
        virtual bool send(std::string_view bytes) = 0;
        // The application protocol agreed in the TLS handshake, or "".
        virtual std::string protocol() const = 0;
        // Bytes sent so far.
        std::size_t sent() const { return m_sent; }

    protected:
        std::size_t m_sent = 0;
    };
    using Script = std::function<void(Connection&)>;

    explicit ScriptedServer(Script script);
    ScriptedServer(const TestLeaf& leaf, std::vector<std::string> protocols, Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string url(std::string_view path = "/") const;
    // Waits until the scripts of `count` connections have ended.
    bool waitUntilFinished(int count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Tls;
    void start();
    void serve();

    Script m_script;
    std::unique_ptr<Tls> m_tls;
    int m_socket = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<int> m_finished{0};
    std::thread m_thread;
};

}  // namespace launcher::test
