/*
 * Runs a loopback TCP service, plain or TLS, on a thread of its own, and hands each accepted
 * connection in turn to the test's script. The constructor binds, listens and opens a stop pipe
 * before the thread starts. serve polls the listening socket and the pipe together, and the
 * destructor writes to the pipe, joins the thread, then closes both. A TLS connection first
 * completes its handshake, with ALPN chosen from the configured protocols. The script reads and
 * writes through a buffered Connection, and m_finished counts the connections handled, which
 * waitUntilFinished polls.
 */
#include "tests/support/ScriptedServer.h"

#include "tests/support/LoopbackSocket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace launcher::test {

struct ScriptedServer::Tls {
    SSL_CTX* context = nullptr;
    std::string protocols;  // in ALPN wire form
    // The context lives as long as the service, because every accepted SSL is made from it.
    ~Tls() { SSL_CTX_free(context); }
};

namespace {

// Socket reads and writes give up after this long, so that a script never
// blocks the service's shut-down for longer.
constexpr int kIoSeconds = 5;

// Keeps bytes that have arrived but not yet been taken, so that a read past a marker leaves the
// rest for the next call. Subclasses supply only the raw read and write.
class Buffered : public ScriptedServer::Connection {
public:
    std::string receiveUntil(std::string_view marker, std::size_t max) override {
        std::size_t found;
        // Pending data goes up to and including the marker. Example: "GET / HTTP/1.1\r\n\r\nbody"
        // with marker "\r\n\r\n" yields the head and leaves "body" pending.
        while ((found = m_pending.find(marker)) == std::string::npos && m_pending.size() < max) {
            if (!fill())
                break;
        }
        // If the marker never comes, everything pending is returned. This happens when max is
        // reached, the peer closes, or a read times out, and the result can exceed max by up to
        // one read.
        const std::size_t end =
            found == std::string::npos ? m_pending.size() : found + marker.size();
        std::string taken = m_pending.substr(0, end);
        m_pending.erase(0, end);
        return taken;
    }
    std::string receive(std::size_t size) override {
        // Returns fewer than `size` bytes when the connection ends or a read times out first.
        while (m_pending.size() < size && fill()) {
        }
        std::string taken = m_pending.substr(0, size);
        m_pending.erase(0, taken.size());
        return taken;
    }
    bool send(std::string_view bytes) override {
        // Writes may be partial, so the loop resends the remainder. An error or a zero-byte write
        // gives false.
        while (!bytes.empty()) {
            const long put = write(bytes);
            if (put <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(put));
            m_sent += static_cast<std::size_t>(put);
        }
        return true;
    }

protected:
    virtual long read(char* buffer, std::size_t size) = 0;
    virtual long write(std::string_view bytes) = 0;

private:
    // A read of zero or less is end of stream, an error or the receive timeout.
    bool fill() {
        char buffer[16384];
        const long got = read(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_pending.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    std::string m_pending;
};

class PlainConnection final : public Buffered {
public:
    explicit PlainConnection(int fd) : m_fd(fd) {}
    std::string protocol() const override { return {}; }

private:
    // The connection does not own fd; serve closes it after the script returns.
    long read(char* buffer, std::size_t size) override { return ::recv(m_fd, buffer, size, 0); }
    long write(std::string_view bytes) override {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    int m_fd;
};

class TlsConnection final : public Buffered {
public:
    explicit TlsConnection(SSL* ssl) : m_ssl(ssl) {}
    // Empty when the handshake agreed on no ALPN protocol.
    std::string protocol() const override {
        const unsigned char* name = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(m_ssl, &name, &length);
        return name ? std::string(reinterpret_cast<const char*>(name), length) : std::string();
    }

private:
    long read(char* buffer, std::size_t size) override {
        return SSL_read(m_ssl, buffer, static_cast<int>(size));
    }
    long write(std::string_view bytes) override {
        return SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()));
    }
    SSL* m_ssl;
};

// ALPN callback: `ours` is the service's wire-form list, and the chosen name points into it. If
// none of the client's offers match, NOACK lets the handshake go on with no protocol.
extern "C" int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength,
                              const unsigned char* offered, unsigned int offeredLength,
                              void* ours) {
    const auto* wire = static_cast<const std::string*>(ours);
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength,
                              reinterpret_cast<const unsigned char*>(wire->data()),
                              static_cast<unsigned int>(wire->size()), offered,
                              offeredLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

ScriptedServer::ScriptedServer(Script script) : m_script(std::move(script)) {
    start();
}

ScriptedServer::ScriptedServer(const TestLeaf& leaf, std::vector<std::string> protocols,
                               Script script)
    : m_script(std::move(script)), m_tls(std::make_unique<Tls>()) {
    m_tls->context = SSL_CTX_new(TLS_server_method());
    if (!m_tls->context ||
        SSL_CTX_use_certificate_file(m_tls->context, leaf.certPem.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tls->context, leaf.keyPem.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("scripted service: the certificate cannot be used");
    for (const auto& protocol : protocols) {
        // Each name is preceded by a one-byte length: {"h2", "http/1.1"} becomes
        // \x02h2\x08http/1.1.
        m_tls->protocols += static_cast<char>(protocol.size());
        m_tls->protocols += protocol;
    }
    // The callback is handed the address of m_tls->protocols, which stays put as long as m_tls
    // lives.
    SSL_CTX_set_alpn_select_cb(m_tls->context, &selectProtocol, &m_tls->protocols);
    start();
}

void ScriptedServer::start() {
    m_socket = bindLoopbackSocket(m_port);
    // A backlog of 16 lets connections queue while the single service thread runs a script.
    if (::listen(m_socket, 16) != 0 || ::pipe(m_stopPipe) != 0) {
        ::close(m_socket);
        throw std::runtime_error(std::string("scripted service: ") + std::strerror(errno));
    }
    // The thread starts last, once the socket and the stop pipe both exist.
    m_thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // One byte wakes serve's poll. A script that is running finishes first, held to kIoSeconds per
    // blocked read or write.
    [[maybe_unused]] const auto written = ::write(m_stopPipe[1], "x", 1);
    m_thread.join();
    ::close(m_socket);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

bool ScriptedServer::waitUntilFinished(int count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // m_finished only grows, counting connections handled since the service started, so `count` is
    // a total.
    while (m_finished.load() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string ScriptedServer::url(std::string_view path) const {
    return loopbackUrl(m_port, path, m_tls != nullptr);
}

void ScriptedServer::serve() {
    for (;;) {
        pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // An interrupted poll goes round again; any other poll error ends the service.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        // A stop request wins even when a connection is waiting at the same time.
        if (waits[1].revents != 0)
            return;
        if (waits[0].revents == 0)
            continue;
        const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // These timeouts make blocked recv, send and the TLS reads and writes fail, which ends the
        // script's reads.
        const timeval limit{kIoSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (m_tls) {
            SSL* ssl = SSL_new(m_tls->context);
            SSL_set_fd(ssl, fd);
            // A failed handshake skips the script, but the connection is still closed and counted.
            if (SSL_accept(ssl) == 1) {
                TlsConnection connection(ssl);
                m_script(connection);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            // Clears errors a failed handshake or shutdown left on this thread, so they do not
            // carry over to the next connection.
            ERR_clear_error();
        } else {
            PlainConnection connection(fd);
            m_script(connection);
        }
        ::close(fd);
        // Counted only after the socket is closed, so a waiter sees the client's connection
        // already ended.
        ++m_finished;
    }
}

}  // namespace launcher::test
