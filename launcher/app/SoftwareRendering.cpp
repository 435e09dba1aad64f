/*
 * Computes and applies the environment settings that switch the launcher to software drawing.
 * softwareRendering works only on the two values it is given; useSoftwareRendering reads them from
 * the process environment, calls it, and writes both variables back only when it returns
 * something.
 */
#include "launcher/app/SoftwareRendering.h"

#include "launcher/globals/ProcessInfo.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace launcher {
namespace {

constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

std::vector<std::string> splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = text.find_first_not_of(WHITE_SPACE);
    while (start != std::string_view::npos) {
        const std::size_t end = text.find_first_of(WHITE_SPACE, start);
        // When no white space follows, `end` is npos and substr takes the rest, which also ends
        // the loop; "  -a\t-b " gives "-a" and "-b".
        words.emplace_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? end : text.find_first_not_of(WHITE_SPACE, end);
    }
    return words;
}

}  // namespace

std::optional<RenderingVariables> softwareRendering(
    const std::optional<std::string>& gpu, const std::optional<std::string>& chromiumFlags) {
    // An unset variable compares unequal to "1", so software drawing is used when nothing is set.
    if (gpu == "1")
        return std::nullopt;
    std::vector<std::string> flags = splitAtWhiteSpace(chromiumFlags.value_or(""));
    for (const char* flag : {"--disable-gpu", "--disable-gpu-compositing"}) {
        if (std::find(flags.begin(), flags.end(), flag) == flags.end())
            flags.emplace_back(flag);
    }
    RenderingVariables variables{"software", {}};
    for (const std::string& flag : flags) {
        if (!variables.chromiumFlags.empty())
            variables.chromiumFlags += ' ';
        variables.chromiumFlags += flag;
    }
    return variables;
}

void useSoftwareRendering() {
    const auto variables = softwareRendering(platform::environmentVariable(GPU_ENV),
                                             platform::environmentVariable(CHROMIUM_FLAGS_ENV));
    if (!variables)
        return;
    platform::setEnvironmentVariable(QUICK_BACKEND_ENV, variables->quickBackend);
    platform::setEnvironmentVariable(CHROMIUM_FLAGS_ENV, variables->chromiumFlags);
}

}  // namespace launcher
