/*
 * Installs itself as both standard streams for as long as it lives and appends everything written
 * into one string; lines() splits that string on newlines.
 */
#include "tests/support/LogRecorder.h"

namespace launcher::test {

LogRecorder::LogRecorder() {
    setStandardStreams(this, this);
}

LogRecorder::~LogRecorder() {
    setStandardStreams(nullptr, nullptr);
}

std::vector<std::string> LogRecorder::lines() const {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < m_text.size()) {
        const std::size_t end = m_text.find('\n', start);
        // "a\nb" gives {"a", "b"}; "a\n" gives only {"a"}; empty text gives no lines.
        if (end == std::string::npos) {
            result.push_back(m_text.substr(start));
            break;
        }
        result.push_back(m_text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::vector<std::string> LogRecorder::linesStartingWith(std::string_view prefix) const {
    std::vector<std::string> result;
    for (std::string& line : lines()) {
        if (line.starts_with(prefix))
            result.push_back(std::move(line));
    }
    return result;
}

}  // namespace launcher::test
