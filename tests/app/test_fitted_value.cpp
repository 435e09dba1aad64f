// An outside value in a text, cut until the text fits: here a text fits
// when it has at most a given number of UTF-16 units.
#include "launcher/app/FittedValue.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct FitCase {
    const char* name;
    QString whole;  // the value as shown in full
    QString start;  // what of it may be kept
    qsizetype room;
    QString expected;
};

void PrintTo(const FitCase& c, std::ostream* out) {
    *out << c.name;
}

const QString PAIR = QString::fromUtf8("\U0001D504");
const QString ELLIPSIS = QString(QChar(0x2026));

class FittedValue : public ::testing::TestWithParam<FitCase> {};

}  // namespace

TEST_P(FittedValue, KeepsTheLongestStartThatFits) {
    const FitCase& c = GetParam();
    const QString text = launcher::withValueFitted(
        c.whole, c.start, [](const QString& value) { return "[" + value + "]"; },
        [&c](const QString& text) { return text.size() <= c.room; });
    EXPECT_EQ(text, c.expected) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FittedValue,
    ::testing::Values(FitCase{"WholeFits", "abcdef", "abcdef", 8, "[abcdef]"},
                      FitCase{"CutToFit", "abcdef", "abcdef", 6, "[abc" + ELLIPSIS + "]"},
                      // A start that ends inside a pair would fit, but is no character.
                      FitCase{"PairsStayWhole", PAIR.repeated(3), PAIR.repeated(3), 6,
                              "[" + PAIR + ELLIPSIS + "]"},
                      FitCase{"OneCharacterAtLeast", PAIR.repeated(2), PAIR.repeated(2), 1,
                              "[" + PAIR + ELLIPSIS + "]"},
                      FitCase{"AllOfAStartCutBefore", "abcdef...", "abcdef", 9,
                              "[abcdef" + ELLIPSIS + "]"},
                      FitCase{"NothingToCut", PAIR, PAIR, 1, "[" + PAIR + "]"}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });
