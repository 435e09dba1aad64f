#include "tests/support/ClosedPort.h"

#include "tests/support/LoopbackSocket.h"

#include <unistd.h>

namespace launcher::test {

// Bound without listen(): the kernel refuses connections to it.
ClosedPort::ClosedPort() {
    m_socket = bindLoopbackSocket(m_port);
}

ClosedPort::~ClosedPort() {
    ::close(m_socket);
}

std::string ClosedPort::url(std::string_view path, bool https) const {
    return loopbackUrl(m_port, path, https);
}

}  // namespace launcher::test
