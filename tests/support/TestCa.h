#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <vector>

namespace launcher::test {

// A server certificate issued by a TestCa, with its private key.
struct TestLeaf {
    std::filesystem::path keyPem;   // private key, PEM
    std::filesystem::path certPem;  // the leaf certificate alone, PEM
    std::string certDer;            // the same certificate, DER bytes
};

// A certificate authority made at test time with the `openssl` tool (EC P-256,
// valid from a day ago for 30 days). Every TestCa is a different CA, so a
// second one serves "wrong CA" tests. Throws std::runtime_error when the tool
// fails, which fails the test. Free of the test framework: the local game
// service makes its CA with it too.
class TestCa {
public:
    TestCa();

    // The CA certificate (PEM), as a client's only trusted CA:
    // TlsTrust::only(ca.certPath().string()).
    std::filesystem::path certPath() const { return m_certPath; }
    std::string certPem() const;

    // A leaf for these host names and IP addresses (subject alternative
    // names), e.g. {"localhost", "127.0.0.1", "*.velmora.test"}.
    TestLeaf issue(const std::vector<std::string>& names);

private:
    std::filesystem::path folder() const;

    QTemporaryDir m_dir;
    std::filesystem::path m_keyPath;
    std::filesystem::path m_certPath;
    int m_issued = 0;
};

}  // namespace launcher::test
