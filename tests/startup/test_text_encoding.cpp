#include "startup/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace launcher::startup;

TEST(TextEncoding, ConvertsBetweenUtf16AndUtf8) {
    const std::u16string wide = u"a\u00e9\u20ac\U0001F600";
    const std::string narrow = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    EXPECT_EQ(utf16ToUtf8(wide), narrow);
    EXPECT_EQ(utf8ToUtf16(narrow), wide);
    EXPECT_EQ(utf16ToUtf8(u""), "");
}

TEST(TextEncoding, RefusesMalformedText) {
    const std::vector<std::u16string> badUtf16 = {
        std::u16string(1, char16_t(0xD800)),                       // high surrogate at the end
        std::u16string{u'a', char16_t(0xDC00), u'b'},              // lone low surrogate
        std::u16string{char16_t(0xDC00), char16_t(0xD800)},        // pair the wrong way round
        std::u16string{char16_t(0xD800), u'x', char16_t(0xDC00)},  // pair broken apart
    };
    for (const auto& text : badUtf16)
        EXPECT_EQ(utf16ToUtf8(text), std::nullopt) << text.size();

    const std::vector<std::string> badUtf8 = {
        "\xc3",              // cut short
        "\x80",              // stray continuation byte
        "\xc0\x80",          // overlong
        "\xed\xa0\x80",      // surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xff",
    };
    for (const auto& text : badUtf8)
        EXPECT_EQ(utf8ToUtf16(text), std::nullopt) << text.size();
}
