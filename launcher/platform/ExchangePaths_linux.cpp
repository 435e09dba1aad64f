#include "launcher/platform/ExchangePaths.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace launcher::platform {

ExchangeOutcome exchangePaths(const std::string& a, const std::string& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return {ExchangeOutcome::Kind::Exchanged, {}};
    const int code = errno;
    // File systems without the exchange answer EINVAL (some ENOTSUP); an old
    // kernel ENOSYS.
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP)
        return {ExchangeOutcome::Kind::Unsupported, std::strerror(code)};
    return {ExchangeOutcome::Kind::Failed, std::strerror(code)};
}

}  // namespace launcher::platform
