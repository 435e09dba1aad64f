#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher::test {

// An HTTP proxy on 127.0.0.1 at a free port that answers CONNECT only and
// tunnels only to this machine (host "localhost", a name under
// ".localhost", or 127.0.0.1), whatever port is asked for. Every CONNECT
// target is recorded. For clients that honour HTTPS_PROXY:
//
//     ConnectProxy proxy;
//     ScopedEnv https("HTTPS_PROXY", proxy.url().c_str());
//     ... fetch https://localhost:<port>/ ...
//     EXPECT_EQ(proxy.targets(), std::vector<std::string>{"localhost:<port>"});
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string url() const;
    // "host:port" of every CONNECT received, refused ones included.
    std::vector<std::string> targets() const;

private:
    void acceptLoop();
    void serve(int client);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::vector<std::thread> m_tunnels;
};

}  // namespace launcher::test
