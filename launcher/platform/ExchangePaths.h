#pragma once

// Two paths swap what they name in one step, so that neither is ever
// missing: where the system offers that (Linux renameat2 RENAME_EXCHANGE,
// macOS renamex_np RENAME_SWAP). Qt-free.

#include <string>

namespace launcher::platform {

struct ExchangeOutcome {
    enum class Kind {
        Exchanged,
        Unsupported,  // this system or file system has no exchange; nothing changed
        Failed,       // the system refused; nothing changed
    };
    Kind kind = Kind::Unsupported;
    std::string error;  // the system's description, for Failed
};

ExchangeOutcome exchangePaths(const std::string& a, const std::string& b);

}  // namespace launcher::platform
