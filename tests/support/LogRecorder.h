#pragma once

#include "launcher/globals/Log.h"

#include <string>
#include <string_view>
#include <vector>

namespace launcher::test {

// Takes the place of standard output and standard error while it lives and
// keeps what the launcher writes there.
class LogRecorder final : public OutputStream {
public:
    LogRecorder();
    ~LogRecorder() override;
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    void write(std::string_view text) override { m_text += text; }
    void flush() override {}

    const std::string& text() const { return m_text; }
    std::vector<std::string> lines() const;
    // The lines that begin with `prefix`.
    std::vector<std::string> linesStartingWith(std::string_view prefix) const;
    void clear() { m_text.clear(); }

private:
    std::string m_text;
};

}  // namespace launcher::test
