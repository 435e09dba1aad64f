#pragma once

#include <string>
#include <string_view>

namespace launcher::test {

// A TCP socket bound to 127.0.0.1 at a port that the kernel picks, not yet
// listening; `port` receives the port. The caller closes the socket. Throws
// std::runtime_error on failure.
int bindLoopbackSocket(int& port);

// "http://127.0.0.1:<port>" (or https) followed by `path`.
std::string loopbackUrl(int port, std::string_view path, bool https);

}  // namespace launcher::test
