// Software drawing on Windows: what becomes of the two variables.
#include "launcher/app/SoftwareRendering.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

using launcher::softwareRendering;

namespace {

// One case: the gpu and flags variables as read, with nullopt for unset, and the flags expected
// afterwards.
struct RenderingCase {
    const char* name;
    std::optional<std::string> gpu;
    std::optional<std::string> flags;
    // Nothing: the variables stay as they are.
    std::optional<std::string> expectedFlags;
};

// The two flags that are appended, in this order, when absent.
const std::string BOTH = "--disable-gpu --disable-gpu-compositing";

// Only a gpu value of exactly "1" keeps the GPU; " 1", "true" and empty all switch to software.
// Flags are split on any white space and rejoined with one blank, and each of ours is added only
// when no whole flag equals it. So "--disable-gpu=1" still gets both, while an existing pair keeps
// its order.
const RenderingCase CASES[] = {
    {"nothing set", std::nullopt, std::nullopt, BOTH},
    {"gpu 1 keeps the gpu", "1", std::nullopt, std::nullopt},
    {"gpu 1 leaves flags alone", "1", "--foo", std::nullopt},
    {"gpu 0", "0", std::nullopt, BOTH},
    {"gpu true", "true", std::nullopt, BOTH},
    {"gpu 1 after a blank", " 1", std::nullopt, BOTH},
    {"gpu 1 before a blank", "1 ", std::nullopt, BOTH},
    {"gpu empty", "", std::nullopt, BOTH},
    {"empty flags", std::nullopt, "", BOTH},
    {"blank flags", std::nullopt, " \t ", BOTH},
    {"other flag and one of ours, two blanks", std::nullopt, "--foo  --disable-gpu",
     "--foo --disable-gpu --disable-gpu-compositing"},
    {"both present in another order", std::nullopt, "--disable-gpu-compositing --disable-gpu",
     "--disable-gpu-compositing --disable-gpu"},
    {"white space of every kind collapses", std::nullopt, "\t--a\n--b\r\n --c ",
     "--a --b --c " + BOTH},
    {"a flag that only begins like ours", std::nullopt, "--disable-gpu=1",
     "--disable-gpu=1 " + BOTH},
    {"a flag given twice stays twice", std::nullopt, "--foo --foo", "--foo --foo " + BOTH},
};

// Lets gtest name a failing case by its name instead of printing its bytes.
void PrintTo(const RenderingCase& c, std::ostream* out) {
    *out << c.name;
}

class SoftwareRendering : public ::testing::TestWithParam<RenderingCase> {};

}  // namespace

TEST_P(SoftwareRendering, RewritesTheVariables) {
    const RenderingCase& c = GetParam();
    const auto variables = softwareRendering(c.gpu, c.flags);
    if (!c.expectedFlags) {
        EXPECT_FALSE(variables.has_value());
        return;
    }
    ASSERT_TRUE(variables.has_value());
    // Whenever a result comes back, the Quick backend is set to software, whatever the flags.
    EXPECT_EQ(variables->quickBackend, "software");
    EXPECT_EQ(variables->chromiumFlags, *c.expectedFlags);
}

// gtest names may hold only letters, digits and underscores, so every other character becomes '_',
// turning "gpu 0" into "gpu_0". The case names stay distinct after this.
INSTANTIATE_TEST_SUITE_P(Cases, SoftwareRendering, ::testing::ValuesIn(CASES),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(UseSoftwareRendering, WritesTheProcessEnvironment) {
    const launcher::test::ScopedEnv gpu(launcher::GPU_ENV, "0");
    const launcher::test::ScopedEnv flags(launcher::CHROMIUM_FLAGS_ENV, "--foo  --disable-gpu");
    // nullptr leaves the backend variable unset, so the test sees only what the call writes.
    const launcher::test::ScopedEnv backend(launcher::QUICK_BACKEND_ENV, nullptr);
    launcher::useSoftwareRendering();
    EXPECT_STREQ(std::getenv(launcher::QUICK_BACKEND_ENV), "software");
    EXPECT_STREQ(std::getenv(launcher::CHROMIUM_FLAGS_ENV),
                 "--foo --disable-gpu --disable-gpu-compositing");
}

TEST(UseSoftwareRendering, LeavesBothAloneWithTheGpuKept) {
    const launcher::test::ScopedEnv gpu(launcher::GPU_ENV, "1");
    const launcher::test::ScopedEnv flags(launcher::CHROMIUM_FLAGS_ENV, "--foo  --bar");
    const launcher::test::ScopedEnv backend(launcher::QUICK_BACKEND_ENV, nullptr);
    launcher::useSoftwareRendering();
    EXPECT_EQ(std::getenv(launcher::QUICK_BACKEND_ENV), nullptr);
    // With the GPU kept, even the double blank survives: no rewrite takes place.
    EXPECT_STREQ(std::getenv(launcher::CHROMIUM_FLAGS_ENV), "--foo  --bar");
}
