/*
 * Unit tests of the HTTP helpers: form encoding, percent-encoding with a set of bytes kept as they
 * are, case-insensitive header lookup, and the mapping from a response status to an HTTP error.
 */
#include "launcher/net/HttpTypes.h"

#include <gtest/gtest.h>

namespace launcher::net {
namespace {

struct FormCase {
    FormFields fields;
    std::string encoded;
};

// Each case pairs ordered fields with the exact body. Every byte outside letters, digits and
// "-._~" becomes %XX in upper-case hex, so '+' gives %2B, a space %20, and an embedded NUL %00.
// Repeated keys and empty values keep their given order.
TEST(HttpTypes, EncodeFormPercentEncodesEverythingOutsideTheUnreservedSet) {
    const std::vector<FormCase> cases = {
        {{}, ""},
        {{{"token", "abc"}}, "token=abc"},
        {{{"token", "a+b"}}, "token=a%2Bb"},
        {{{"a b", "c&d=e"}}, "a%20b=c%26d%3De"},
        {{{"name", "J\xC3\xBCrgen"}}, "name=J%C3%BCrgen"},
        {{{"keep", "AZaz09-._~"}}, "keep=AZaz09-._~"},
        {{{"slash", "/?#%"}}, "slash=%2F%3F%23%25"},
        {{{"nul", std::string("a\0b", 3)}}, "nul=a%00b"},
        {{{"first", "1"}, {"second", ""}, {"first", "3"}}, "first=1&second=&first=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeForm(c.fields), c.encoded);
}

TEST(HttpTypes, PercentEncodeKeepsTheGivenBytes) {
    EXPECT_EQ(percentEncode("common/patches/a b", "/"), "common/patches/a%20b");
    // With no second argument '/' is encoded too, so each slash of the path becomes %2F.
    EXPECT_EQ(percentEncode("common/patches/a b"), "common%2Fpatches%2Fa%20b");
    EXPECT_EQ(percentEncode("\xFF"), "%FF");
}

TEST(HttpTypes, FindHeaderIgnoresCaseAndTakesTheFirstMatch) {
    const Headers headers = {
        {"Content-Length", "10"}, {"set-cookie", "a=1"}, {"Set-Cookie", "b=2"}};
    EXPECT_EQ(findHeader(headers, "content-length"), "10");
    EXPECT_EQ(findHeader(headers, "SET-COOKIE"), "a=1");
    EXPECT_EQ(findHeader(headers, "Location"), std::nullopt);
}

// Codes below 400 give no error, redirects included. From 400 on, the message names the code and
// the response's effective URL.
TEST(HttpTypes, StatusErrorOnlyFromFourHundredOn) {
    HttpResponse response;
    response.effectiveUrl = "https://download.velmora.test/linux2/patcher.json";
    for (const long status : {200L, 204L, 302L, 399L}) {
        response.status = status;
        EXPECT_FALSE(statusError(response).has_value()) << status;
    }
    response.status = 404;
    const auto error = statusError(response);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, HttpError::Kind::Status);
    EXPECT_EQ(error->message, "HTTP 404 for https://download.velmora.test/linux2/patcher.json");
    response.status = 503;
    EXPECT_EQ(statusError(response)->message,
              "HTTP 503 for https://download.velmora.test/linux2/patcher.json");
}

}  // namespace
}  // namespace launcher::net
