/*
 * Posts the login form to the login service on a worker thread and turns its JSON reply into a
 * QVariantMap. run() checks the transport result, the HTTP status, redirects and the reply's shape
 * in that order, then emits loginResult with the map; each failure instead logs its escaped reason
 * and emits a null QVariant.
 */
#include "launcher/core/LoginThread.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/globals.h"
#include "launcher/net/HttpSession.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <utility>

namespace launcher {

namespace {

using Json = nlohmann::json;

// Converting and copying JSON recurses per level; a reply from outside is
// bounded like the launcher's other JSON readers.
constexpr int MAX_DEPTH = 64;

// Recurses once per nesting level, which the parse-time depth bound keeps below MAX_DEPTH. JSON
// null becomes a QVariant holding nullptr, not an invalid QVariant.
QVariant toVariant(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return QVariant::fromValue(nullptr);
        case Json::value_t::boolean:
            return QVariant(value.get<bool>());
        case Json::value_t::number_integer:
            return QVariant(static_cast<qlonglong>(value.get<std::int64_t>()));
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // Unsigned numbers stay qlonglong while they fit: 42 becomes qlonglong 42, while
            // 9223372036854775808, one past the qlonglong maximum, becomes qulonglong.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
                return QVariant(static_cast<qlonglong>(number));
            return QVariant(static_cast<qulonglong>(number));
        }
        case Json::value_t::number_float:
            return QVariant(value.get<double>());
        case Json::value_t::string:
            return QVariant(QString::fromStdString(value.get_ref<const std::string&>()));
        case Json::value_t::array: {
            QVariantList list;
            for (const auto& item : value)
                list.append(toVariant(item));
            return list;
        }
        case Json::value_t::object: {
            QVariantMap map;
            for (const auto& [key, item] : value.items())
                map.insert(QString::fromStdString(key), toVariant(item));
            return map;
        }
        default:
            return {};
    }
}

}  // namespace

Expected<QVariantMap, std::string> parseLoginReply(const std::string& body) {
    using Result = Expected<QVariantMap, std::string>;
    Json reply;
    try {
        // The callback sees each parse event with its depth; throwing aborts the parse, and the
        // catch below reports it like a syntax error.
        reply = Json::parse(body, [](int depth, Json::parse_event_t, Json&) {
            if (depth >= MAX_DEPTH)
                throw std::runtime_error("nested deeper than " + std::to_string(MAX_DEPTH) +
                                         " levels");
            return true;
        });
    } catch (const std::exception& error) {
        return Result::failure(std::string("the reply is not JSON: ") + error.what());
    }
    // Only an object converts to a map; an array or scalar reply fails here instead of turning
    // into an empty map.
    if (!reply.is_object())
        return Result::failure("unexpected login response");
    return toVariant(reply).toMap();
}

LoginThread::LoginThread(net::FormFields data, LoginService service)
    : QThread(nullptr), m_data(std::move(data)), m_service(std::move(service)) {}

// Blocks until run() returns, because destroying a QThread that is still running is an error in
// Qt.
LoginThread::~LoginThread() {
    wait();
}

void LoginThread::run() {
    // An empty service URL falls back to the global login URL; a service trust function replaces
    // the default TLS check.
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
    // With redirects off, a 3xx reply that statusError lets through ends here instead of being
    // parsed as a login answer.
    if (response.status >= 300)
        return failed("HTTP " + std::to_string(response.status) + " for " + url +
                      ": redirects are not followed");
    const auto reply = parseLoginReply(response.body);
    if (!reply)
        return failed(reply.error());
    emit loginResult(reply.value());
}

}  // namespace launcher
