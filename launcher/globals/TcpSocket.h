#pragma once

#include "launcher/globals/Expected.h"

#include <chrono>
#include <memory>
#include <string>

namespace launcher::platform {

// A connected TCP socket, closed with the object.
class TcpSocket final {
public:
    TcpSocket() = default;
    explicit TcpSocket(long long handle) : m_handle(handle) {}
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool isValid() const { return m_handle >= 0; }
    // The native descriptor, for TLS libraries that take one.
    long long handle() const { return m_handle; }

private:
    long long m_handle = -1;
};

// Connects to host:port, trying each address of the name in turn; each
// attempt, and later each blocking read and write on the socket, is bounded
// by `timeout`. Errors carry the system's text.
Expected<TcpSocket> connectTcp(const std::string& host, int port,
                               std::chrono::milliseconds timeout);

// While it exists, a write to a closed connection on this thread fails with
// an error instead of ending the process with SIGPIPE.
class NoSigpipeScope final {
public:
    NoSigpipeScope();
    ~NoSigpipeScope();
    NoSigpipeScope(const NoSigpipeScope&) = delete;
    NoSigpipeScope& operator=(const NoSigpipeScope&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace launcher::platform
