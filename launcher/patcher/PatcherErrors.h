#pragma once

#include <exception>
#include <stdexcept>

namespace launcher::patcher {

// The run was asked to stop (the patcher thread's interruption flag).
class PatchCancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "PatchCancelled"; }
};

// The download server gives its files only to a logged-in player, and this
// run has no valid cookie for it.
class NeedsLogin final : public std::exception {
public:
    const char* what() const noexcept override { return "NeedsLogin"; }
};

// A patch manifest of a shape that the run cannot read (not an object,
// "files" not an object, an entry that is not an object, ...).
class ManifestError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace launcher::patcher
