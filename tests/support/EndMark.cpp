#include "tests/support/EndMark.h"

#include <cstdio>
#include <cstdlib>

namespace launcher::test {

EndMark EndMark::take() {
    EndMark mark;
    if (const char* path = std::getenv(END_MARK_VARIABLE))
        mark.m_path = path;
#ifdef _WIN32
    _putenv_s(END_MARK_VARIABLE, "");
#else
    ::unsetenv(END_MARK_VARIABLE);
#endif
    return mark;
}

void EndMark::reached() const {
    if (!m_path.empty() && std::remove(m_path.c_str()) != 0)
        std::fprintf(stderr, "could not take off the end mark %s\n", m_path.c_str());
}

}  // namespace launcher::test
