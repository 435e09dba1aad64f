/*
 * Validates each part of a RuntimeConfig as it is set. A refused value leaves the earlier one in
 * place, and complete need only test for emptiness.
 */
#include "runtime/RuntimeConfig.h"

#include "launcher/text/Utf8.h"

#include <algorithm>
#include <utility>

namespace morvart {

namespace {

bool usableText(std::string_view text) {
    return !text.empty() && launcher::text::isValidUtf8(text);
}

}  // namespace

bool RuntimeConfig::setHome(std::string_view folder) {
    if (!usableText(folder))
        return false;
    m_home = folder;
    return true;
}

bool RuntimeConfig::setProgramName(std::string_view path) {
    if (!usableText(path))
        return false;
    m_programName = path;
    return true;
}

bool RuntimeConfig::appendSearchPath(std::string_view folder) {
    if (!usableText(folder))
        return false;
    // Folders accumulate in call order, duplicates included, and the runtime searches them in that
    // order.
    m_searchPath.emplace_back(folder);
    return true;
}

bool RuntimeConfig::setArguments(std::vector<std::string> arguments) {
    if (arguments.empty())
        return false;
    // Unlike the other setters, this accepts an empty element; only the list itself must be
    // non-empty.
    const bool allText = std::all_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return launcher::text::isValidUtf8(a);
    });
    if (!allText)
        return false;
    m_arguments = std::move(arguments);
    return true;
}

bool RuntimeConfig::complete() const {
    return !m_home.empty() && !m_programName.empty() && !m_searchPath.empty() &&
           !m_arguments.empty();
}

}  // namespace morvart
