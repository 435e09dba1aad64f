// Times our Ed25519 against libsodium on the same inputs, in the same run:
// verifying one signed launcher manifest, signing it and deriving a public
// key. The verification must take at most 5 times libsodium's and under
// 5 ms; the exit status is 1 when it does not. Run on demand:
//   ninja -C build bench_ed25519 && build/bench/bench_ed25519

#include "launcher/update/manifest/UpdateManifest.h"
#include "launcher/update/manifest/ed25519.h"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

namespace um = launcher::UpdateManifest;
using Clock = std::chrono::steady_clock;

// The best of several rounds, in microseconds per call.
double time_per_call(const std::function<bool()>& call, int calls) {
    // Starting from a huge value lets the first round's time always replace it.
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        // Each round must succeed on every call, or the run ends.
        bool all = true;
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            all = call() && all;
        // Dividing by the number of calls gives microseconds per call: 2000 calls in 4000 µs give
        // 2.0.
        const double elapsed =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
        if (!all) {
            std::fprintf(stderr, "a call failed\n");
            // Status 2 means the measurement itself broke; 1 is kept for a missed target.
            std::exit(2);
        }
        best = std::min(best, elapsed);
    }
    return best;
}

const char* const MANIFEST = R"({"schema": 1, "channel": "stable", "rollout": 25,
  "issued": "2026-10-12T08:30:00Z", "notes": "Release notes of a typical length, with a few lines.",
  "platforms": {
    "win64": {"version": "1.7.22", "min_version": "1.7.0", "kind": "nsis",
              "url": "https://download.velmora.example/launcher/VelmoraSetup-1.7.22.exe",
              "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
              "size": 48213504},
    "mac": {"version": "1.7.22", "min_version": "1.7.0", "kind": "dmg",
            "url": "https://download.velmora.example/launcher/Velmora-1.7.22.dmg",
            "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
            "size": 61210624}}})";

}  // namespace

int main() {
    if (sodium_init() < 0)
        return 2;
    // Each run gets a fresh random seed, and both libsodium's key pair and our signing derive from
    // it.
    std::array<std::uint8_t, 32> seed{};
    randombytes_buf(seed.data(), seed.size());
    // The signed bytes are the manifest after a parse and serialize round trip. `value()` throws
    // if either step fails.
    const std::string data = um::serialize(um::parse(MANIFEST).value()).value();
    const auto* message = reinterpret_cast<const std::uint8_t*>(data.data());

    std::array<std::uint8_t, 32> key;
    std::array<std::uint8_t, 64> secret;
    crypto_sign_seed_keypair(key.data(), secret.data(), seed.data());
    std::array<std::uint8_t, 64> signature;
    // libsodium makes the signature, so our verifier and libsodium's check identical key, message
    // and signature.
    crypto_sign_detached(signature.data(), nullptr, message, data.size(), secret.data());
    const std::span<const std::uint8_t> bytes(message, data.size());

    const int calls = 2000;
    const double ours =
        time_per_call([&] { return launcher::ed25519::verify(key, bytes, signature); }, calls);
    const double theirs = time_per_call(
        [&] {
            return crypto_sign_verify_detached(signature.data(), message, data.size(),
                                               key.data()) == 0;
        },
        calls);
    const std::string text = um::sign(data, seed).value();
    // The trusted key is passed as its 32 raw bytes in a string.
    const std::string trusted(key.begin(), key.end());
    const double whole =
        time_per_call([&] { return um::verify(data, text, {trusted}).has_value(); }, calls);
    const double ours_sign =
        time_per_call([&] { return launcher::ed25519::sign(seed, bytes).has_value(); }, calls);
    const double theirs_sign = time_per_call(
        [&] {
            // Ed25519 signing is deterministic, so rewriting `signature` with the same key and
            // message leaves it unchanged.
            return crypto_sign_detached(signature.data(), nullptr, message, data.size(),
                                        secret.data()) == 0;
        },
        calls);
    const double ours_key =
        time_per_call([&] { return launcher::ed25519::public_key(seed).has_value(); }, calls);

    // A ratio above 1 means ours is slower: 150 µs against 50 µs gives 3.00, which still passes.
    const double ratio = ours / theirs;
    std::printf("manifest of %zu bytes\n", data.size());
    std::printf("verify      ours %8.1f us   libsodium %8.1f us   ratio %.2f\n", ours, theirs,
                ratio);
    std::printf("sign        ours %8.1f us   libsodium %8.1f us   ratio %.2f\n", ours_sign,
                theirs_sign, ours_sign / theirs_sign);
    std::printf("public_key  ours %8.1f us\n", ours_key);
    std::printf("UpdateManifest::verify (signature, JSON, validation) %8.1f us\n", whole);
    // Both limits must hold: the ratio is at most 5, and the absolute time is under 5000 µs.
    const bool ok = ratio <= 5.0 && ours < 5000.0;
    std::printf("%s: verify within 5x libsodium and under 5 ms\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
