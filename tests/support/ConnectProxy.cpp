/*
 * Runs a CONNECT-only proxy on loopback. The constructor binds and listens and then starts
 * acceptLoop on its own thread. acceptLoop polls in short steps and gives each accepted client a
 * serve thread, which reads the request head, records its target, opens a loopback connection and
 * relays bytes both ways. All threads watch m_stopping, and m_mutex guards both m_targets and
 * m_tunnels. The destructor raises the flag and joins the acceptor before the tunnels, so
 * m_tunnels no longer grows while it is walked.
 */
#include "tests/support/ConnectProxy.h"

#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace launcher::test {
namespace {

// How often blocked loops look at the stop flag.
constexpr int kPollMs = 50;
// A head still lacking its blank line after more than this many bytes makes serve give up on the
// client.
constexpr std::size_t kMaxHeadBytes = 8192;

// Closes its descriptor when it leaves scope, so every early return in serve closes both ends; -1
// stands for no descriptor.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE that
        // would end the test process; partial sends are continued from where they stopped.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool isLoopbackName(const std::string& host) {
    // The length test keeps a bare ".localhost" (exactly 10 characters) out, while "a.localhost"
    // (11) matches.
    return host == "localhost" || host == "127.0.0.1" ||
           (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0);
}

// "CONNECT host:port HTTP/1.1" -> host and port.
std::optional<std::pair<std::string, int>> connectTarget(const std::string& head) {
    // rfind at position 0 tests only for the prefix: "CONNECT localhost:443 HTTP/1.1" passes, and
    // the target runs from index 8 to the next space.
    if (head.rfind("CONNECT ", 0) != 0)
        return std::nullopt;
    const auto end = head.find(' ', 8);
    if (end == std::string::npos)
        return std::nullopt;
    const std::string target = head.substr(8, end - 8);
    // The last colon splits host from port, so "localhost:443" gives ("localhost", 443).
    const auto colon = target.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    try {
        // std::stoi throws on a port with no leading digits or one out of range, and either case
        // is reported as not a CONNECT.
        return std::make_pair(target.substr(0, colon), std::stoi(target.substr(colon + 1)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ConnectProxy::ConnectProxy() {
    m_listener = bindLoopbackSocket(m_port);
    if (::listen(m_listener, 64) != 0) {
        // errno is saved first because close could overwrite it before the message is built.
        const int error = errno;
        ::close(m_listener);
        throw std::runtime_error(std::string("listen: ") + std::strerror(error));
    }
    // The thread starts last, once m_listener is known to be listening.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    m_stopping = true;
    m_acceptor.join();
    for (std::thread& tunnel : m_tunnels)
        tunnel.join();
    ::close(m_listener);
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// Returns a copy taken under the lock, since serve threads may be appending.
std::vector<std::string> ConnectProxy::targets() const {
    const std::lock_guard lock(m_mutex);
    return m_targets;
}

void ConnectProxy::acceptLoop() {
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The short timeout lets the loop notice m_stopping within about 50 ms; timeouts and poll
        // errors just loop again.
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::lock_guard lock(m_mutex);
        // The thread list shares m_mutex with the target list.
        m_tunnels.emplace_back([this, client] { serve(client); });
    }
}

void ConnectProxy::serve(int clientFd) {
    const Fd client{clientFd};
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{client.fd, POLLIN, 0};
        // Stop and size are checked before each wait, so a client that never finishes its head is
        // dropped once the proxy stops.
        if (m_stopping || head.size() > kMaxHeadBytes)
            return;
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
        // Zero means the client closed before sending a whole head.
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    // Bytes that arrived after the blank line, such as a client's first TLS data, are kept and
    // passed to the server after the 200 reply.
    const std::string early = head.substr(head.find("\r\n\r\n") + 4);
    const auto target = connectTarget(head);
    if (!target) {
        const char refusal[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
        sendAll(client.fd, refusal, sizeof refusal - 1);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        // The target is recorded before the loopback check, so refused targets appear in targets()
        // too.
        m_targets.push_back(target->first + ":" + std::to_string(target->second));
    }
    // A name that is not loopback is never dialled and falls through to 502.
    const Fd server{isLoopbackName(target->first) ? connectLoopback(target->second) : -1};
    if (server.fd < 0) {
        const char refusal[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        sendAll(client.fd, refusal, sizeof refusal - 1);
        return;
    }
    const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (!sendAll(client.fd, established, sizeof established - 1) ||
        !sendAll(server.fd, early.data(), early.size()))
        return;

    // Both directions until either side closes.
    pollfd ends[2] = {{client.fd, POLLIN, 0}, {server.fd, POLLIN, 0}};
    while (!m_stopping) {
        if (::poll(ends, 2, kPollMs) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up or error also leads to recv, which then returns 0 or -1 and ends the
            // tunnel.
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
            // Whatever one end sends goes to the other; a closed end or a failed send ends both,
            // as the Fd guards close them.
            if (got <= 0 || !sendAll(ends[1 - i].fd, buffer, static_cast<std::size_t>(got)))
                return;
        }
    }
}

}  // namespace launcher::test
