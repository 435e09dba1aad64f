#pragma once

#include <stdexcept>

namespace launcher::gameservice {

// Content, an accounts file or a setting that the service cannot use. The
// message says what and where; it never holds a password, code, token or
// cookie value.
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace launcher::gameservice
