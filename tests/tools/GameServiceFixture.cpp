/*
 * Builds the content folder, the running service, the client and the tool runner that the
 * game-service tests share. TestContent fills its temporary folder with accounts, current and
 * previous game files, a gated distribution, pages, a site and launcher manifests, and
 * startService hands that folder to a GameService on velmora.localhost. ServiceClient sends every
 * request through one HttpSession that trusts only that service's CA. runTool runs an outside
 * program with given input and collects its exit and output, and bunzip2 is runTool applied to the
 * bzip2 tool.
 */
#include "tests/tools/GameServiceFixture.h"

#include "tests/patcher/PatchTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QProcess>

namespace launcher::test {

std::string testAccountsJson() {
    // Each account carries just the keys of its case; guard holds all four sentinels, and "dist":
    // "test" ties three accounts to the gated distribution written under download-test.
    const nlohmann::json accounts{
        {"accounts",
         {{{"username", "player"},
           {"password", SENTINEL_PASSWORD},
           {"gameserver", "play.velmora.localhost:7198"}},
          {{"username", "tester"}, {"password", "tester-pw"}, {"dist", "test"}},
          {{"username", "guard"},
           {"password", "guard-pw"},
           {"two_factor_code", SENTINEL_CODE},
           {"token", SENTINEL_TOKEN},
           {"gate_cookie", SENTINEL_COOKIE},
           {"dist", "test"}},
          {{"username", "wanderer"}, {"password", "wanderer-pw"}, {"unusual_location", true}},
          {{"username", "held"}, {"password", "held-pw"}, {"status", 4}, {"message", "On hold."}},
          {{"username", "away"}, {"password", "away-pw"}, {"dist", "test"}, {"download", false}}}}};
    return accounts.dump(2);
}

std::string TestContent::worldV1() {
    // 200,000 bytes, so the 5,000-byte change in worldV2 sits inside, with unchanged bytes on both
    // sides.
    return pattern(200'000, 3);
}

std::string TestContent::worldV2() {
    std::string bytes = worldV1();
    // Overwrites bytes 90,000 to 94,999 with a differently made pattern of the same length, so
    // nothing after it shifts.
    bytes.replace(90'000, 5'000, pattern(5'000, 9));
    // Appends 27 bytes, making version 2 200,027 bytes long: one changed middle region and one new
    // tail.
    return bytes + "and a new region at the end";
}

std::string TestContent::sharedV1() {
    return "shared between platforms, first version\n";
}

std::string TestContent::sharedV2() {
    return "shared between platforms, second version\n";
}

TestContent::TestContent() {
    write("accounts.json", testAccountsJson());
    write("download/settings.json", R"({"server-version": "2.5.0"})");
    // Current files go under download/files/<platform>, previous ones under download/previous with
    // the same layout; only world.bin and shared.txt have a previous version.
    write("download/files/linux2/morva", "#!/bin/sh\necho a game\n");
    write("download/files/linux2/data/world.bin", worldV2());
    write("download/files/common/data/shared.txt", sharedV2());
    write("download/files/win64/morva.exe", "MZ a windows game");
    write("download/previous/linux2/data/world.bin", worldV1());
    write("download/previous/common/data/shared.txt", sharedV1());
    // The gated distribution holds only a linux2 program, named with a _TEST suffix.
    write("download-test/settings.json", R"({"gated": true})");
    write("download-test/files/linux2/morva_TEST", "#!/bin/sh\necho a test game\n");
    write("news.html", "<h1>Tidings</h1>");
    write("releasenotes.html", "<h1>Release notes</h1>");
    write("background.png", "not really a picture");
    write("site/index.html", "<h1>Velmora</h1>");
    write("site/account/index.html", "<h1>Your account</h1>");
    write("launcher/stable.json", "{\"schema\": 1}\n");
    write("launcher/stable.json.sig", "c2lnbmF0dXJl\n");
}

void TestContent::write(std::string_view relative, std::string_view bytes) const {
    m_dir.write(relative, bytes);
}

gameservice::GameServiceOptions serviceOptions(const std::filesystem::path& content) {
    gameservice::GameServiceOptions options;
    options.content = content;
    options.domain = "velmora.localhost";
    return options;
}

std::unique_ptr<gameservice::GameService> startService(const TestContent& content,
                                                       std::uint64_t throttle) {
    auto options = serviceOptions(content.path());
    // A throttle of 0 is what the header's default passes.
    options.throttle = throttle;
    return std::make_unique<gameservice::GameService>(std::move(options));
}

ServiceClient::ServiceClient(const gameservice::GameService& service)
    : m_service(service), m_session(net::SessionOptions{"velmora-tests", false, false}) {
    m_options.trust = net::TlsTrust::only(service.caPath().string());
    // Redirects are not followed, so tests see the redirect replies themselves.
    m_options.followRedirects = false;
}

net::HttpResult ServiceClient::get(const std::string& hostLabel, const std::string& path) {
    return m_session.get(m_service.url(hostLabel, path), m_options);
}

net::HttpResult ServiceClient::post(const std::string& hostLabel, const std::string& path,
                                    const net::FormFields& fields) {
    return m_session.postForm(m_service.url(hostLabel, path), fields, m_options);
}

std::string ServiceClient::login(const std::string& username, const std::string& password,
                                 const std::string& code) {
    net::FormFields fields{{"username", username}, {"password", password}};
    // The gtoken field is sent only with a non-empty code, so a plain login has two fields.
    if (!code.empty())
        fields.emplace_back("gtoken", code);
    const auto result = post("api", "/login/", fields);
    // EXPECT rather than ASSERT: the body is still parsed and a token returned or "".
    EXPECT_TRUE(result.ok()) << (result.error ? result.error->message : "");
    // Parsing without exceptions makes bad JSON a discarded value, which is no object, so the
    // answer is then "".
    const auto reply = nlohmann::json::parse(result.response.body, nullptr, false);
    return reply.is_object() ? reply.value("token", "") : "";
}

ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment, const QByteArray& input, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    // When the program cannot start, run keeps exitCode -1 and crashed false.
    if (!process.waitForStarted(10'000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return run;
    }
    process.write(input);
    // Closing the write channel gives the program end of input; bzip2 -dc waits for it before it
    // ends.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        // Killed and waited for, so the exit status and output read below are of an ended process.
        process.kill();
        process.waitForFinished();
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

std::string bunzip2(const std::string& compressed) {
    // -d decompresses and -c writes the result to standard output, read back as run.out.
    const auto run = runTool("/usr/bin/bzip2", {"-dc"}, QProcessEnvironment::systemEnvironment(),
                             QByteArray::fromStdString(compressed));
    // A failed run still returns what it printed, with the error output shown in the failure.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

}  // namespace launcher::test
