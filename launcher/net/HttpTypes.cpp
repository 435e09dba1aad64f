/*
 * Encodes request data and reads reply data: header lookup without regard to case,
 * status-to-error, and percent-encoding, which encodeForm applies to each form name and value.
 */
#include "launcher/net/HttpTypes.h"

#include "launcher/text/Ascii.h"

namespace launcher::net {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

// Returns a copy of the first matching value; an empty list or no match gives nullopt.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (text::equalsIgnoringAsciiCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<HttpError> statusError(const HttpResponse& response) {
    // Below 400 there is no error, so 0, 2xx and 3xx all pass.
    if (response.status < 400)
        return std::nullopt;
    return HttpError{HttpError::Kind::Status,
                     "HTTP " + std::to_string(response.status) + " for " + response.effectiveUrl};
}

std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            // High nibble then low, in upper-case hex: a space (0x20) becomes "%20".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string encodeForm(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // The '&' goes only between fields: {{"a b","1"},{"c",""}} gives "a%20b=1&c=".
        if (!out.empty())
            out += '&';
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

}  // namespace launcher::net
