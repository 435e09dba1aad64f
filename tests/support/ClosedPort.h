#pragma once

#include <string>
#include <string_view>

namespace launcher::test {

// A port on 127.0.0.1 where nothing listens: connections are refused at once.
// The port stays reserved (bound, not listening) while the object lives, so
// no other service of the test run can take it.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path` (or "https://...").
    std::string url(std::string_view path = "/", bool https = false) const;

private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace launcher::test
