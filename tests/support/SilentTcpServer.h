#pragma once

#include <string>
#include <string_view>

namespace launcher::test {

// Listens on 127.0.0.1 at a free port and never accepts: the kernel completes
// the TCP handshake from the backlog, so a client is connected and then hears
// nothing. For "connected but never answered" time-out tests.
class SilentTcpServer {
public:
    SilentTcpServer();
    ~SilentTcpServer();
    SilentTcpServer(const SilentTcpServer&) = delete;
    SilentTcpServer& operator=(const SilentTcpServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path` (or "https://...").
    std::string url(std::string_view path = "/", bool https = false) const;

private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace launcher::test
