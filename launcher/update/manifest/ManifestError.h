#pragma once

#include <stdexcept>

namespace launcher {

// The self-update's error: a message text and nothing else. The manifest
// functions return it as a value; the update steps that run on worker
// threads may also throw it inside their own code.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace launcher
