#include "launcher/play/LoginThread.h"

#include "launcher/globals/JsonVariant.h"
#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/net/HttpSession.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>
#include <utility>

namespace launcher {

namespace {

using Json = nlohmann::json;

// Converting and copying JSON recurses per level; a reply from outside is
// bounded like the launcher's other JSON readers.
constexpr int MAX_DEPTH = 64;

// The members that go into the game's environment.
constexpr const char* ENVIRONMENT_MEMBERS[] = {"token", "gameserver"};

// A C0 control, DEL or a C1 control (U+0080 to U+009F, C2 80 to C2 9F in
// UTF-8, which the parser has checked).
bool holdsControl(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        if (byte == 0xc2 && at + 1 < text.size() &&
            static_cast<unsigned char>(text[at + 1]) <= 0x9f)
            return true;
    }
    return false;
}

}  // namespace

Expected<QVariantMap, std::string> parseLoginReply(const std::string& body) {
    using Result = Expected<QVariantMap, std::string>;
    Json reply;
    try {
        reply = Json::parse(body, [](int depth, Json::parse_event_t, Json&) {
            if (depth >= MAX_DEPTH)
                throw std::runtime_error("nested deeper than " + std::to_string(MAX_DEPTH) +
                                         " levels");
            return true;
        });
    } catch (const std::exception& error) {
        return Result::failure(std::string("the reply is not JSON: ") + error.what());
    }
    if (!reply.is_object())
        return Result::failure("unexpected login response");
    // A NUL would end the value early on POSIX and split a Windows
    // environment block into variables of the server's choosing; the value
    // is never quoted, as it may be the play token.
    for (const char* name : ENVIRONMENT_MEMBERS) {
        const auto member = reply.find(name);
        if (member != reply.end() && member->is_string() &&
            holdsControl(member->get_ref<const std::string&>()))
            return Result::failure("unexpected login response: a control character in \"" +
                                   std::string(name) + "\"");
    }
    return jsonToVariant(reply).toMap();
}

LoginThread::LoginThread(net::FormFields data, LoginService service)
    : QThread(nullptr), m_data(std::move(data)), m_service(std::move(service)) {}

LoginThread::~LoginThread() {
    wait();
}

void LoginThread::run() {
    const std::string url = m_service.url.empty() ? globals().URL_LOGIN : m_service.url;
    net::RequestOptions options;
    options.trust = m_service.trust ? m_service.trust(url) : tls_verify(url);
    options.connectTimeout = m_service.connectTimeout;
    options.silenceTimeout = m_service.silenceTimeout;
    options.followRedirects = false;
    options.maxBodyBytes = MAX_REPLY_BYTES;

    const auto failed = [this](const std::string& why) {
        logLine(":LauncherCore: Login request failed: " + escapeControls(why));
        emit loginResult(QVariant());
    };
    net::HttpSession session(serviceSessionOptions());
    const net::HttpResult result = session.postForm(url, m_data, options);
    if (!result)
        return failed(result.error->message);
    const net::HttpResponse& response = result.response;
    if (auto error = net::statusError(response))
        return failed(error->message);
    if (response.status >= 300)
        return failed("HTTP " + std::to_string(response.status) + " for " + url +
                      ": redirects are not followed");
    const auto reply = parseLoginReply(response.body);
    if (!reply)
        return failed(reply.error());
    emit loginResult(reply.value());
}

}  // namespace launcher
