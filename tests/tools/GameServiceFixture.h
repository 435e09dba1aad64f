#pragma once

#include "launcher/net/HttpSession.h"
#include "tests/support/TempDir.h"
#include "tools/gameservice/GameService.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace launcher::test {

// The accounts of the test content: one of each kind. The passwords,
// the code, the fixed token and the fixed cookie are sentinels that the
// tests look for in logs.
inline constexpr const char* SENTINEL_PASSWORD = "pw-Sentinel-7f3a9c";
inline constexpr const char* SENTINEL_CODE = "code-Sentinel-51d2e8";
inline constexpr const char* SENTINEL_TOKEN = "token-Sentinel-0b6e44";
inline constexpr const char* SENTINEL_COOKIE = "cookie-Sentinel-93ca17";
std::string testAccountsJson();

// A content folder with a live game (not gated, with a previous version for
// patches), a gated distribution "test", pages, background art, a web site
// and launcher manifests. Tests change it before the service starts.
class TestContent {
public:
    TestContent();

    std::filesystem::path path() const { return m_dir.path(); }
    void write(std::string_view relative, std::string_view bytes) const;
    std::string read(std::string_view relative) const { return m_dir.read(relative); }

    // The bytes of the live game's files.
    static std::string worldV1();  // previous/linux2/data/world.bin
    static std::string worldV2();  // files/linux2/data/world.bin
    static std::string sharedV1();
    static std::string sharedV2();

private:
    TempDir m_dir;
};

// Options for a service of `content` on velmora.localhost, which resolves to
// 127.0.0.1 without a hosts file.
gameservice::GameServiceOptions serviceOptions(const std::filesystem::path& content);
// That service, with its own test CA.
std::unique_ptr<gameservice::GameService> startService(const TestContent& content,
                                                       std::uint64_t throttle = 0);

// Requests to the service's hosts through the launcher's HTTP client,
// trusting only the service's CA; one session, so cookies stay.
class ServiceClient {
public:
    explicit ServiceClient(const gameservice::GameService& service);

    net::HttpResult get(const std::string& hostLabel, const std::string& path);
    net::HttpResult post(const std::string& hostLabel, const std::string& path,
                         const net::FormFields& fields);
    // Logs in and answers the reply's play token ("" when there is none).
    std::string login(const std::string& username, const std::string& password,
                      const std::string& code = {});

private:
    const gameservice::GameService& m_service;
    net::RequestOptions m_options;
    net::HttpSession m_session;
};

// A program run to its end.
struct ToolRun {
    int exitCode = -1;
    bool crashed = false;
    std::string out;
    std::string err;
};
ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                const QByteArray& input = {}, int timeoutMs = 60'000);

// Decompresses bzip2 data with the standard bzip2 tool.
std::string bunzip2(const std::string& compressed);

}  // namespace launcher::test
