#include "launcher/platform/ExchangePaths.h"

#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace launcher::platform {

ExchangeOutcome exchangePaths(const std::string& a, const std::string& b) {
    if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0)
        return {ExchangeOutcome::Kind::Exchanged, {}};
    const int code = errno;
    // Volumes without the swap (some network and FAT volumes) answer ENOTSUP.
    if (code == ENOTSUP || code == EINVAL)
        return {ExchangeOutcome::Kind::Unsupported, std::strerror(code)};
    return {ExchangeOutcome::Kind::Failed, std::strerror(code)};
}

}  // namespace launcher::platform
