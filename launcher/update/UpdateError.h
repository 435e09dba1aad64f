#pragma once

#include "launcher/globals/Expected.h"

#include <string>
#include <utility>

namespace launcher {

// Why a step of the self-update failed. The callers only log the message
// and carry on without an update; the kind lets them (and tests) tell a
// cancel or a refused manifest from a network fault.
struct UpdateError {
    enum class Kind {
        Manifest,   // refused URL, bad status, oversized file, signature,
                    // validation, or a download that does not match
        Network,    // the HTTP client's own failures
        File,       // the file system
        Cancelled,  // interruption was requested
        Format,     // a manifest URL template with a bad replacement field
    };
    Kind kind = Kind::Manifest;
    std::string message;
};

template <class T>
using UpdateResult = Expected<T, UpdateError>;

inline UpdateError manifestError(std::string message) {
    return {UpdateError::Kind::Manifest, std::move(message)};
}

}  // namespace launcher
