/*
 * Binds a loopback socket at a free port, listens, and never accepts; the socket stays open until
 * the object goes, and URLs are built from the bound port.
 */
#include "tests/support/SilentTcpServer.h"

#include "tests/support/LoopbackSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace launcher::test {

SilentTcpServer::SilentTcpServer() {
    m_socket = bindLoopbackSocket(m_port);
    if (::listen(m_socket, 64) != 0) {
        // errno is saved first, since close may overwrite it before the message is built.
        const int error = errno;
        ::close(m_socket);
        throw std::runtime_error(std::string("listen: ") + std::strerror(error));
    }
}

SilentTcpServer::~SilentTcpServer() {
    ::close(m_socket);
}

std::string SilentTcpServer::url(std::string_view path, bool https) const {
    return loopbackUrl(m_port, path, https);
}

}  // namespace launcher::test
