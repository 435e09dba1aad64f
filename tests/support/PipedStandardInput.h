#pragma once

namespace launcher::test {

// Makes a pipe this process's standard input for the lifetime of the
// object, then puts the old one back. CTest gives every test /dev/null
// there, which a child that inherits it cannot be told apart from one that
// was given /dev/null. Fails the test when it cannot.
class PipedStandardInput {
public:
    PipedStandardInput();
    ~PipedStandardInput();
    PipedStandardInput(const PipedStandardInput&) = delete;
    PipedStandardInput& operator=(const PipedStandardInput&) = delete;

private:
    int m_saved = -1;
    bool m_wasClosed = false;
    int m_writeEnd = -1;
};

}  // namespace launcher::test
