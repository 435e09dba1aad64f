// libFuzzer target for the manifest check. The first byte picks what the
// rest of the input is fed to:
//   0: UpdateManifest::verify with a signature text and keys cut from the input;
//   1: the same, but the manifest bytes are signed first, so that reading and
//      validation run too; a manifest that passes must write and read back
//      unchanged;
//   2: ed25519::verify and the key check on raw key, signature and message.
// Any crash, sanitizer report or broken round trip is a finding.

#include "launcher/update/manifest/UpdateManifest.h"
#include "launcher/update/manifest/ed25519.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace um = launcher::UpdateManifest;

const std::array<std::uint8_t, 32> SEED{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                        7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

const std::string& trustedKey() {
    static const std::string key = [] {
        const auto bytes = launcher::ed25519::public_key(SEED).value();
        return std::string(bytes.begin(), bytes.end());
    }();
    return key;
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

void exercise(const um::Json& manifest) {
    for (const char* platform : {"win64", "mac"}) {
        const um::Decision decision = um::decide(manifest, "1.7.21", platform, "install", {"1.8"});
        check((decision.action == um::ACTION_NONE) == !decision.entry.has_value());
    }
    const auto written = um::serialize(manifest);
    check(written.has_value());
    const auto again =
        um::verify(written.value(), um::sign(written.value(), SEED).value(), {trustedKey()});
    check(again.has_value());
    check(um::serialize(again.value()).value() == written.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    switch (data[0] % 3) {
        case 0: {
            const std::size_t cut = std::min<std::size_t>(data[1], rest.size());
            const std::string_view signature = rest.substr(0, cut);
            const std::string_view body = rest.substr(cut);
            std::vector<std::string> keys{trustedKey()};
            if (body.size() >= 32)
                keys.emplace_back(body.substr(0, 32));
            const auto result = um::verify(body, signature, keys);
            if (result)
                exercise(result.value());
            break;
        }
        case 1: {
            const auto result = um::verify(rest, um::sign(rest, SEED).value(), {trustedKey()});
            if (result)
                exercise(result.value());
            break;
        }
        default: {
            if (rest.size() < 96)
                return 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
            const std::span<const std::uint8_t> key(bytes, 32);
            const std::span<const std::uint8_t> signature(bytes + 32, 64);
            const std::span<const std::uint8_t> message(bytes + 96, rest.size() - 96);
            const bool accepted = launcher::ed25519::verify(key, message, signature);
            const auto usable = launcher::ed25519::check_public_key(key);
            check(!accepted || usable == launcher::ed25519::KeyCheck::Usable);
            break;
        }
    }
    return 0;
}
