#include "launcher/platform/ExchangePaths.h"

namespace launcher::platform {

// Systems without an exchange of two paths; callers fall back to renames.
ExchangeOutcome exchangePaths(const std::string&, const std::string&) {
    return {ExchangeOutcome::Kind::Unsupported, "not offered by this system"};
}

}  // namespace launcher::platform
