#include "launcher/gui/BackgroundImageLoader.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/UrlParts.h"
#include "launcher/globals/globals.h"
#include "launcher/gui/BackgroundCache.h"
#include "launcher/net/HttpSession.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>

namespace launcher::gui {

namespace {

using namespace std::chrono_literals;

// Whole exchanges, connection included.
constexpr std::chrono::milliseconds API_TIMEOUT = 5s;
constexpr std::chrono::milliseconds IMAGE_TIMEOUT = 10s;
// The API answers with a small object.
constexpr std::size_t MAX_API_REPLY_BYTES = 1024 * 1024;

// One GET on a session of its own, so nothing of one request reaches the
// next.
net::HttpResult fetch(const std::string& url, std::chrono::milliseconds timeout,
                      std::size_t maxBytes) {
    net::RequestOptions options;
    options.trust = tls_verify(url);
    // A redirect may not take the test CA's trust to another host.
    options.trustFor = tls_verify;
    options.connectTimeout = timeout;
    options.totalTimeout = timeout;
    options.maxBodyBytes = maxBytes;
    net::HttpSession session(serviceSessionOptions());
    return session.get(url, options);
}

// The failure of a request, or its error status; nothing for a good reply.
std::optional<std::string> failureOf(const net::HttpResult& result) {
    if (!result.ok())
        return result.error->message;
    if (const auto error = net::statusError(result.response))
        return error->message;
    return std::nullopt;
}

// "No value" as the service means it: missing, null, false, 0, "", [], {}.
bool isEmptyValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return true;
        case nlohmann::json::value_t::boolean:
            return !value.get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return value.get<double>() == 0.0;
        case nlohmann::json::value_t::string:
            return value.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
            return value.empty();
        default:
            return false;
    }
}

bool allowedImageScheme(const std::string& url) {
    const std::string scheme = UrlParts::split(url).scheme;
    return scheme == "https" || (scheme == "http" && globals().IS_DEV);
}

}  // namespace

void BackgroundImageLoader::run() {
    // Nothing may leave the thread; an unexpected error only ends the run.
    try {
        fetchLivePicture();
    } catch (const std::exception& error) {
        logErrorLine(std::string(":LauncherGUI: Background image loader stopped: ") +
                     escapeControls(error.what()));
    }
}

void BackgroundImageLoader::fetchLivePicture() {
    const std::string& apiUrl = globals().URL_BACKGROUND;
    const auto none = [this] {
        logLine(":LauncherGUI: No live background image.");
        emit noneLive();
    };
    const auto fail = [](const std::string& error) {
        logLine(":LauncherGUI: Could not load background image: " + escapeControls(error));
    };

    const net::HttpResult api = fetch(apiUrl, API_TIMEOUT, MAX_API_REPLY_BYTES);
    // 404 means no live picture, before any other look at the reply.
    if (api.ok() && api.response.status == 404)
        return none();
    if (const auto error = failureOf(api))
        return fail(*error);

    const auto parsed = nlohmann::json::parse(api.response.body, nullptr, false);
    if (parsed.is_discarded())
        return fail("the reply from " + apiUrl + " is not JSON");
    if (!parsed.is_object())
        return fail("the reply from " + apiUrl + " is not a JSON object");
    const auto named = parsed.find("url");
    if (named == parsed.end() || isEmptyValue(*named))
        return none();
    if (!named->is_string())
        return fail("the reply from " + apiUrl + " names no address text");
    const std::string imageUrl = named->get<std::string>();
    if (!allowedImageScheme(imageUrl))
        return fail("refusing the picture's address " + imageUrl + ": not https");

    const net::HttpResult image = fetch(imageUrl, IMAGE_TIMEOUT, MAX_BACKGROUND_BYTES);
    if (const auto error = failureOf(image))
        return fail(*error);
    const std::string& body = image.response.body;
    emit loaded(QByteArray(body.data(), static_cast<qsizetype>(body.size())));
}

}  // namespace launcher::gui
