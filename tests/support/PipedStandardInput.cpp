#include "tests/support/PipedStandardInput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace launcher::test {

PipedStandardInput::PipedStandardInput() {
    m_saved = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    // A closed standard input is closed again afterwards.
    m_wasClosed = m_saved < 0 && errno == EBADF;
    int ends[2];
    if ((m_saved < 0 && !m_wasClosed) || ::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe standard input";
        return;
    }
    // The write end stays open, so that the pipe is not at its end.
    m_writeEnd = ends[1];
    // Children inherit it: dup2 onto the same number would keep close-on-exec.
    if (ends[0] == STDIN_FILENO) {
        EXPECT_EQ(::fcntl(STDIN_FILENO, F_SETFD, 0), 0);
    } else {
        EXPECT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
        ::close(ends[0]);
    }
}

PipedStandardInput::~PipedStandardInput() {
    if (m_saved >= 0) {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    } else if (m_wasClosed && m_writeEnd >= 0) {
        ::close(STDIN_FILENO);
    }
    if (m_writeEnd >= 0)
        ::close(m_writeEnd);
}

}  // namespace launcher::test
