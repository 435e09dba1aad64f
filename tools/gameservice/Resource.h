#pragma once

#include <map>
#include <memory>
#include <string>

namespace launcher::gameservice {

// One answer that the service keeps ready: the bytes and their media type.
struct Resource {
    std::shared_ptr<const std::string> body;
    std::string contentType;
};

// Answers by URL path ("/linux2/patcher.json").
using Resources = std::map<std::string, Resource>;

}  // namespace launcher::gameservice
