#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvart {

// The runtime's one kind of configuration, the isolated one: nothing in it
// comes from the environment, and each part is set by the caller.
class RuntimeConfig {
public:
    // Each refuses empty text and text that is not UTF-8.
    bool setHome(std::string_view folder);
    bool setProgramName(std::string_view path);
    bool appendSearchPath(std::string_view folder);
    // Refuses an empty list and elements that are not UTF-8.
    bool setArguments(std::vector<std::string> arguments);

    // Every part has been set: a start may use it.
    bool complete() const;

    const std::string& home() const { return m_home; }
    const std::string& programName() const { return m_programName; }
    const std::vector<std::string>& searchPath() const { return m_searchPath; }
    const std::vector<std::string>& arguments() const { return m_arguments; }

private:
    std::string m_home;
    std::string m_programName;
    std::vector<std::string> m_searchPath;
    std::vector<std::string> m_arguments;
};

}  // namespace morvart
