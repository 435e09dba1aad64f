/*
 * Connects TCP sockets on POSIX systems with bounded waits, and keeps SIGPIPE from ending the
 * process. connectTcp resolves the host with getaddrinfo and hands each address to connectOne.
 * connectOne connects in non-blocking mode so that poll can bound the wait. It then returns the
 * descriptor to blocking mode, with the same timeout set as its receive and send timeouts.
 * TcpSocket owns the descriptor, closes it on destruction and gives it up on move.
 */
#include "launcher/globals/TcpSocket.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace launcher::platform {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

std::string errnoText(int error) {
    return std::strerror(error);
}

// Every failure returns before `sock` is moved out, so its destructor closes the half-made
// descriptor.
Expected<TcpSocket> connectOne(const addrinfo& address, std::chrono::milliseconds timeout) {
    TcpSocket sock(
        ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
    if (!sock.isValid())
        return Expected<TcpSocket>::failure(errnoText(errno));
    const int fd = static_cast<int>(sock.handle());
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

    // A non-blocking connect normally reports EINPROGRESS. The socket turns writable once the
    // handshake ends either way, and SO_ERROR then tells success from failure.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return Expected<TcpSocket>::failure(errnoText(errno));
        pollfd waiter{fd, POLLOUT, 0};
        int ready;
        do {
            // A signal that interrupts poll restarts it with the full timeout, so the total wait
            // can exceed `timeout`.
            ready = ::poll(&waiter, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return Expected<TcpSocket>::failure("timed out");
        if (ready < 0)
            return Expected<TcpSocket>::failure(errnoText(errno));
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return Expected<TcpSocket>::failure(errnoText(error));
    }

    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{};
    // Splits the milliseconds into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec
    // 500000.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return sock;
}

}  // namespace

TcpSocket::~TcpSocket() {
    if (isValid())
        ::close(static_cast<int>(m_handle));
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = -1;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        if (isValid())
            ::close(static_cast<int>(m_handle));
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

Expected<TcpSocket> connectTcp(const std::string& host, int port,
                               std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        return Expected<TcpSocket>::failure(gai_strerror(rc));
    std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

    // Each failed address overwrites this, so the error returned is that of the last address
    // tried; it stays "no address" only when the list is empty.
    std::string lastError = "no address";
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        auto attempt = connectOne(*address, timeout);
        if (attempt)
            return attempt;
        lastError = attempt.error();
    }
    return Expected<TcpSocket>::failure(lastError);
}

struct NoSigpipeScope::State {
    sigset_t oldMask;
    bool wasPending = false;
};

NoSigpipeScope::NoSigpipeScope() {
    auto state = std::make_unique<State>();
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Recorded so that the destructor does not consume a SIGPIPE that was already pending before
    // this scope began.
    state->wasPending = sigismember(&pending, SIGPIPE) == 1;

    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    // If blocking fails, m_state stays empty and the destructor leaves the mask alone.
    if (pthread_sigmask(SIG_BLOCK, &block, &state->oldMask) == 0)
        m_state = std::move(state);
}

NoSigpipeScope::~NoSigpipeScope() {
    if (!m_state)
        return;
    // Swallow a SIGPIPE raised while blocked, unless one was pending before.
    if (!m_state->wasPending) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec zero{0, 0};
        // A zero timeout checks without waiting; the loop ends once no SIGPIPE is pending.
        while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_state->oldMask, nullptr);
}

}  // namespace launcher::platform
