#pragma once

#include <functional>
#include <string>

namespace launcher::patcher {

// Decides whether a freshly written "<path>.part" may replace the game file:
// called with the temporary file's path and the SHA-256 of its bytes (empty
// when not computed on the way). False keeps the old file; the temporary
// file is then removed.
using PartCheck = std::function<bool(const std::string& partial, const std::string& digest)>;

}  // namespace launcher::patcher
