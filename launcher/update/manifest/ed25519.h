#pragma once

// Ed25519 signatures (RFC 8032, plain Ed25519: no context, no pre-hash).
// Our own code: field arithmetic in radix 2^51, SHA-512 from libcrypto.
// Everything that touches a secret scalar runs in constant time; checking a
// signature works on public data only and may take data-dependent paths.
// No Qt, no network: the deploy-side tools use it unchanged.

#include "launcher/globals/Expected.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace launcher::ed25519 {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

inline constexpr std::size_t SECRET_BYTES = 32;
inline constexpr std::size_t PUBLIC_KEY_BYTES = 32;
inline constexpr std::size_t SIGNATURE_BYTES = 64;

// The error of public_key and sign for a secret of the wrong size.
inline constexpr const char* SECRET_SIZE_ERROR = "an Ed25519 private key is 32 bytes";

// The 32-byte public key for a 32-byte private key (seed).
Expected<PublicKey> public_key(std::span<const std::uint8_t> secret);

// A 64-byte signature of message; deterministic.
Expected<Signature> sign(std::span<const std::uint8_t> secret,
                         std::span<const std::uint8_t> message);

// True only if signature is a valid signature of message by public_key.
// Every defect gives false: wrong sizes, a key or R that does not decode,
// S >= L, a key of small order, an equation that does not hold. The check
// is cofactorless: [S]B == R + [k]A.
bool verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature);

// Whether a public key can be trusted at all. A key of small order (the
// identity, the all-zero key and the other torsion points) would let anyone
// forge signatures under the cofactorless check, so such keys are refused.
enum class KeyCheck { Usable, WrongSize, NotAPoint, SmallOrder };
KeyCheck check_public_key(std::span<const std::uint8_t> public_key);

namespace detail {

// The point that 32 bytes encode, encoded again (canonical form); no value
// when they encode no point (wrong size, y >= p, no square root, x = 0 with
// the sign bit set).
std::optional<PublicKey> recode_point(std::span<const std::uint8_t> encoded);

// [scalar]P for a 256-bit little-endian scalar (taken as it is, not reduced)
// and an encoded point; no value when the point does not decode. Variable
// time: public data only.
std::optional<PublicKey> multiply_point(std::span<const std::uint8_t, 32> scalar,
                                        std::span<const std::uint8_t> encoded);

}  // namespace detail

}  // namespace launcher::ed25519
