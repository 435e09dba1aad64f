/*
 * Checks the project's Ed25519 code against the RFC 8032 vectors and against libsodium on random
 * inputs. Then tests its strictness: wrong sizes, single flipped bits, non-canonical S and R,
 * encodings that decode to no point, and small-order keys. Hex parsing and little-endian 32-byte
 * arithmetic build the edge cases, and libsodium builds forgeries that only the stricter checks
 * reject. It finally checks that the built-in update keys are usable and appear in no set of
 * published example keys.
 */
#include "launcher/globals/globals.h"
#include "launcher/update/manifest/ed25519.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace launcher;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Bytes32 = std::array<std::uint8_t, 32>;

// Reads two hex digits per byte; a trailing odd digit is dropped ("abc" gives {0xab}) and an empty
// string gives no bytes. std::stoi throws on digits that are not hex.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Shorter input is padded with zeros at the end and longer input is cut to 32 bytes.
Bytes32 fromHex32(std::string_view hex) {
    const Bytes bytes = fromHex(hex);
    Bytes32 out{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(32, bytes.size()), out.begin());
    return out;
}

template <class Container>
Bytes toBytes(const Container& c) {
    return Bytes(c.begin(), c.end());
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Little-endian y = 1 with the sign bit clear: the encoding of the neutral element.
const Bytes32 IDENTITY =
    fromHex32("0100000000000000000000000000000000000000000000000000000000000000");
const Bytes32 BASE = fromHex32("5866666666666666666666666666666666666666666666666666666666666666");
// p = 2^255 - 19, little-endian.
const Bytes32 P = fromHex32("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
// L, the order of the base point, little-endian.
const Bytes32 L = fromHex32("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// little-endian a + small (no overflow past 256 bits in the cases used)
Bytes32 addSmall(Bytes32 a, unsigned small) {
    // The carry runs upward through the bytes: for P + 1 the low byte 0xed becomes 0xee with no
    // carry, and a carry out of byte 31 is dropped.
    unsigned carry = small;
    for (auto& byte : a) {
        const unsigned sum = byte + carry;
        byte = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    return a;
}

// The final carry is dropped, so the sum wraps modulo 2^256. For s + L, with s < L, the sum stays
// under 2^253.
Bytes32 addLe(const Bytes32& a, const Bytes32& b) {
    Bytes32 out{};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = a[i] + b[i] + carry;
        out[i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    return out;
}

class Ed25519 : public ::testing::Test {
protected:
    // sodium_init returns 1 when libsodium is already initialised and -1 on failure, so only
    // failure stops the suite.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

struct Vector {
    const char* name;
    const char* secret;
    const char* publicKey;
    const char* message;
    const char* signature;
};

// RFC 8032, section 7.1.
const Vector RFC_VECTORS[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "b"
     "bd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e"
     "0"
     "303dca179c138ac17ad9bef1177331a704"},
};

// Each vector checks the derived public key, byte equality of the deterministic signature, and
// that verify accepts the published signature.
TEST_F(Ed25519, Rfc8032Vectors) {
    for (const Vector& v : RFC_VECTORS) {
        SCOPED_TRACE(v.name);
        const Bytes secret = fromHex(v.secret);
        const Bytes message = fromHex(v.message);
        const auto key = ed25519::public_key(secret);
        ASSERT_TRUE(key);
        EXPECT_EQ(toBytes(key.value()), fromHex(v.publicKey));
        const auto signature = ed25519::sign(secret, message);
        ASSERT_TRUE(signature);
        EXPECT_EQ(toBytes(signature.value()), fromHex(v.signature));
        EXPECT_TRUE(ed25519::verify(fromHex(v.publicKey), message, fromHex(v.signature)));
    }
}

TEST_F(Ed25519, SigningIsDeterministicAndTheEmptyMessageWorks) {
    const Bytes secret(32, 0x42);
    const auto first = ed25519::sign(secret, Bytes{});
    const auto second = ed25519::sign(secret, Bytes{});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.value(), second.value());
    EXPECT_TRUE(ed25519::verify(ed25519::public_key(secret).value(), Bytes{}, first.value()));
}

// verify takes spans of any length and must say false for a key other than 32 bytes or a signature
// other than 64. Key derivation and signing return the error text for any secret that is not 32
// bytes, including a 64-byte libsodium-style secret key.
TEST_F(Ed25519, WrongSizesGiveFalseOrTheSecretError) {
    const Bytes secret(32, 7);
    const Bytes message{1, 2, 3};
    const Bytes key = toBytes(ed25519::public_key(secret).value());
    const Bytes signature = toBytes(ed25519::sign(secret, message).value());
    ASSERT_TRUE(ed25519::verify(key, message, signature));

    for (const std::size_t size : {31u, 33u}) {
        Bytes wrong = key;
        wrong.resize(size);
        EXPECT_FALSE(ed25519::verify(wrong, message, signature)) << size;
    }
    for (const std::size_t size : {63u, 65u}) {
        Bytes wrong = signature;
        wrong.resize(size);
        EXPECT_FALSE(ed25519::verify(key, message, wrong)) << size;
    }
    for (const std::size_t size : {0u, 31u, 33u, 64u}) {
        const Bytes wrongSecret(size, 7);
        const auto publicKey = ed25519::public_key(wrongSecret);
        const auto signed_ = ed25519::sign(wrongSecret, message);
        ASSERT_FALSE(publicKey) << size;
        ASSERT_FALSE(signed_) << size;
        EXPECT_EQ(publicKey.error(), "an Ed25519 private key is 32 bytes");
        EXPECT_EQ(signed_.error(), "an Ed25519 private key is 32 bytes");
    }
}

// Flips each of the 512 signature bits, the 256 key bits and the 64 message bits one at a time,
// then appends a zero byte to the message; every case must fail.
TEST_F(Ed25519, EveryChangedBitIsRejected) {
    const Bytes secret(32, 9);
    const Bytes message = fromHex("0011223344556677");
    const Bytes key = toBytes(ed25519::public_key(secret).value());
    const Bytes signature = toBytes(ed25519::sign(secret, message).value());
    ASSERT_TRUE(ed25519::verify(key, message, signature));

    for (std::size_t bit = 0; bit < signature.size() * 8; ++bit) {
        Bytes changed = signature;
        // bit / 8 picks the byte and bit % 8 the bit: bit 13 flips mask 0x20 in byte 1.
        changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(ed25519::verify(key, message, changed)) << "signature bit " << bit;
    }
    for (std::size_t bit = 0; bit < key.size() * 8; ++bit) {
        Bytes changed = key;
        changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(ed25519::verify(changed, message, signature)) << "key bit " << bit;
    }
    for (std::size_t bit = 0; bit < message.size() * 8; ++bit) {
        Bytes changed = message;
        changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(ed25519::verify(key, changed, signature)) << "message bit " << bit;
    }
    EXPECT_FALSE(ed25519::verify(key, concat(message, {0}), signature));
}

// S + L satisfies the equation as well as S does; only S < L is accepted.
TEST_F(Ed25519, NonCanonicalSIsRejected) {
    const Bytes secret(32, 3);
    const Bytes message{'m'};
    const Bytes key = toBytes(ed25519::public_key(secret).value());
    const Bytes signature = toBytes(ed25519::sign(secret, message).value());
    Bytes32 s{};
    // S is the second half of the signature, bytes 32 to 63.
    std::copy(signature.begin() + 32, signature.end(), s.begin());

    Bytes32 all_ones;
    all_ones.fill(0xff);
    // s + L leaves the same residue, L itself reduces to zero, and all ones is far above L.
    // Libsodium must reject each of them as well.
    for (const Bytes32& bad : {addLe(s, L), L, all_ones}) {
        Bytes changed = signature;
        std::copy(bad.begin(), bad.end(), changed.begin() + 32);
        EXPECT_FALSE(ed25519::verify(key, message, changed));
        EXPECT_NE(
            crypto_sign_verify_detached(changed.data(), message.data(), message.size(), key.data()),
            0);
    }
}

TEST_F(Ed25519, DecodingRefusesWhatEncodesNoPoint) {
    // y = 1 gives x = 0, and x = 0 with the sign bit set is refused.
    Bytes32 y1_signed = IDENTITY;
    y1_signed[31] |= 0x80;
    Bytes32 minus_one = addSmall(P, 0);
    // The low byte 0xed becomes 0xec with no borrow, giving p - 1. That y also gives x = 0, so its
    // signed form must fail.
    minus_one[0] -= 1;  // p - 1
    Bytes32 minus_one_signed = minus_one;
    minus_one_signed[31] |= 0x80;
    Bytes32 top;
    top.fill(0xff);
    top[31] = 0x7f;  // 2^255 - 1
    Bytes32 top_signed = top;
    top_signed[31] = 0xff;

    struct Case {
        const char* name;
        Bytes32 encoding;
    };
    // The last five entries have y ≥ p, which are non-canonical field values that must not be
    // reduced and accepted.
    const Case cases[] = {
        {"y = 1 with the sign bit", y1_signed},
        {"y = p - 1 with the sign bit", minus_one_signed},
        {"y = p", P},
        {"y = p + 1", addSmall(P, 1)},
        {"y = p + 18", addSmall(P, 18)},
        {"y = 2^255 - 1", top},
        {"y = 2^255 - 1 with the sign bit", top_signed},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ed25519::detail::recode_point(c.encoding)) << c.name;
        EXPECT_EQ(ed25519::check_public_key(c.encoding), ed25519::KeyCheck::NotAPoint) << c.name;
    }
    // Canonical encodings of real points come back byte for byte unchanged.
    EXPECT_EQ(ed25519::detail::recode_point(IDENTITY), IDENTITY);
    EXPECT_EQ(ed25519::detail::recode_point(minus_one), minus_one);
    EXPECT_EQ(ed25519::detail::recode_point(BASE), BASE);
    // Wrong lengths give no value rather than a point.
    EXPECT_FALSE(ed25519::detail::recode_point(Bytes(31, 0)));
    EXPECT_FALSE(ed25519::detail::recode_point(Bytes(33, 0)));

    // About half of all y have no x; every y that decodes encodes back the same.
    int without_root = 0;
    // Tries y from 2 to 39: each y must either fail to decode or re-encode to exactly the same
    // bytes.
    for (unsigned y = 2; y < 40; ++y) {
        const Bytes32 encoding = addSmall(Bytes32{}, y);
        const auto recoded = ed25519::detail::recode_point(encoding);
        if (!recoded)
            ++without_root;
        else
            EXPECT_EQ(*recoded, encoding) << y;
    }
    EXPECT_GT(without_root, 5);
}

TEST_F(Ed25519, MultiplyingByZeroGivesTheNeutralElement) {
    EXPECT_EQ(ed25519::detail::multiply_point(Bytes32{}, BASE), IDENTITY);
    EXPECT_EQ(ed25519::detail::multiply_point(addSmall(Bytes32{}, 1), BASE), BASE);
    // L is the order of the base point, so multiplying by L wraps around to the identity.
    EXPECT_EQ(ed25519::detail::multiply_point(L, BASE), IDENTITY);
}

// R is taken as received: a canonical R passes, the same point written with
// y + p does not decode, although the equation would hold for both.
TEST_F(Ed25519, NonCanonicalRIsRejected) {
    const Bytes secret(32, 5);
    const Bytes key = toBytes(ed25519::public_key(secret).value());
    std::array<std::uint8_t, 64> h;
    // RFC 8032 key expansion: SHA-512 of the secret, then clamping clears the low 3 bits and the
    // top bit and sets bit 254.
    crypto_hash_sha512(h.data(), secret.data(), secret.size());
    h[0] &= 248;
    h[31] &= 63;
    h[31] |= 64;
    std::array<std::uint8_t, 64> wide{};
    // scalar_reduce takes 64 bytes, so the clamped half is zero-extended and reduced modulo L to
    // get the secret scalar a.
    std::copy_n(h.begin(), 32, wide.begin());
    Bytes32 a;
    crypto_core_ed25519_scalar_reduce(a.data(), wide.data());

    const Bytes message{'x', 'y'};
    // R = identity, s = k·a: [s]B = [k]A = R + [k]A.
    const auto forge = [&](const Bytes32& r_bytes) {
        std::array<std::uint8_t, 64> digest;
        const Bytes input = concat(concat(toBytes(r_bytes), key), message);
        crypto_hash_sha512(digest.data(), input.data(), input.size());
        Bytes32 k, s;
        crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
        crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
        return concat(toBytes(r_bytes), toBytes(s));
    };
    EXPECT_TRUE(ed25519::verify(key, message, forge(IDENTITY)));
    // p + 1 is the same field element as y = 1 written non-canonically. The forged signature still
    // satisfies the equation for its own hash, so only the decoding of R can reject it.
    EXPECT_FALSE(ed25519::verify(key, message, forge(addSmall(P, 1))));
}

// The eight points of small order: the multiples of one point of order 8.
std::vector<Bytes32> smallOrderEncodings() {
    const Bytes32 order8 =
        fromHex32("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
    std::vector<Bytes32> points;
    for (unsigned j = 0; j < 8; ++j)
        points.push_back(*ed25519::detail::multiply_point(addSmall(Bytes32{}, j), order8));
    return points;
}

TEST_F(Ed25519, SmallOrderKeysAreRefused) {
    const std::vector<Bytes32> points = smallOrderEncodings();
    const std::set<Bytes32> distinct(points.begin(), points.end());
    // Eight distinct results show that the multiples do not repeat before the eighth.
    ASSERT_EQ(distinct.size(), 8u);
    EXPECT_TRUE(distinct.count(IDENTITY));
    EXPECT_TRUE(distinct.count(Bytes32{}));  // the all-zero key
    // points[1] has order 8 exactly.
    EXPECT_NE(ed25519::detail::multiply_point(addSmall(Bytes32{}, 4), points[1]), IDENTITY);
    EXPECT_EQ(ed25519::detail::multiply_point(addSmall(Bytes32{}, 8), points[1]), IDENTITY);

    // A fixed seed makes the forged scalars the same on every run.
    std::mt19937_64 random(8);
    for (const Bytes32& key : points) {
        SCOPED_TRACE(::testing::PrintToString(toBytes(key)));
        EXPECT_EQ(ed25519::check_public_key(key), ed25519::KeyCheck::SmallOrder);
        EXPECT_EQ(crypto_core_ed25519_is_valid_point(key.data()), 0);

        // A forgery that the cofactorless equation alone accepts: any s, R =
        // [s]B and a message whose k makes [k]A the identity.
        std::array<std::uint8_t, 64> wide;
        for (auto& b : wide)
            b = static_cast<std::uint8_t>(random());
        Bytes32 s;
        crypto_core_ed25519_scalar_reduce(s.data(), wide.data());
        Bytes32 r;
        ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(r.data(), s.data()), 0);
        bool forged = false;
        // Searches the 256 one-byte messages for one whose k makes [k]A the identity; for a key of
        // order 8 that is roughly one message in eight.
        for (unsigned n = 0; n < 256 && !forged; ++n) {
            const Bytes message{static_cast<std::uint8_t>(n)};
            std::array<std::uint8_t, 64> digest;
            const Bytes input = concat(concat(toBytes(r), toBytes(key)), message);
            crypto_hash_sha512(digest.data(), input.data(), input.size());
            Bytes32 k;
            crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
            if (ed25519::detail::multiply_point(k, key) != IDENTITY)
                continue;
            // [s]B = R + [k]A holds here, so only the small-order check can reject this signature.
            EXPECT_FALSE(ed25519::verify(key, message, concat(toBytes(r), toBytes(s))));
            forged = true;
        }
        EXPECT_TRUE(forged);
    }
}

// Short and empty keys are WrongSize, y = p is not a canonical point, and the base point is
// Usable.
TEST_F(Ed25519, KeysThatAreNotPointsOrNot32BytesAreNotUsable) {
    EXPECT_EQ(ed25519::check_public_key(Bytes(31, 1)), ed25519::KeyCheck::WrongSize);
    EXPECT_EQ(ed25519::check_public_key(Bytes{}), ed25519::KeyCheck::WrongSize);
    EXPECT_EQ(ed25519::check_public_key(P), ed25519::KeyCheck::NotAPoint);
    EXPECT_EQ(ed25519::check_public_key(BASE), ed25519::KeyCheck::Usable);
}

// The key that a build trusts by default must be a real key of ours, not
// one of the published examples whose private half everyone has.
TEST_F(Ed25519, BuiltInUpdateKeyIsUsable) {
    // Collects public keys whose private halves are known: the RFC vectors, two fixed keys, and
    // keys from constant and counting seeds.
    std::set<Bytes> published;
    for (const Vector& v : RFC_VECTORS)
        published.insert(fromHex(v.publicKey));
    published.insert(fromHex("278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e"));
    published.insert(fromHex("0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6"));
    for (const std::uint8_t fill : {0x00, 0x01, 0x42, 0xff})
        published.insert(toBytes(ed25519::public_key(Bytes(32, fill)).value()));
    Bytes counting(32);
    for (std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<std::uint8_t>(i);
    published.insert(toBytes(ed25519::public_key(counting).value()));

    ASSERT_FALSE(UPDATE_PUBLIC_KEYS.empty());
    // The list must not be empty, and its first entry must be the key the build embeds.
    EXPECT_STREQ(UPDATE_PUBLIC_KEYS[0], build::UPDATE_PUBLIC_KEY);
    for (const char* hex : UPDATE_PUBLIC_KEYS) {
        SCOPED_TRACE(hex);
        const std::string text(hex);
        // 64 hex characters are 32 key bytes.
        ASSERT_EQ(text.size(), 64u);
        const Bytes key = fromHex(text);
        EXPECT_EQ(ed25519::check_public_key(key), ed25519::KeyCheck::Usable);
        // Libsodium must also accept the key as a valid point.
        EXPECT_EQ(crypto_core_ed25519_is_valid_point(key.data()), 1);
        EXPECT_EQ(published.count(key), 0u);
    }
}

// Our code against libsodium on random seeds and messages (fixed seed):
// same public keys, same signatures, same verdicts on changed inputs.
TEST_F(Ed25519, MatchesLibsodium) {
    // A fixed seed keeps the 3000 rounds repeatable; messages are 0 to 299 bytes long.
    std::mt19937_64 random(20261012);
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    for (int round = 0; round < 3000; ++round) {
        Bytes secret(32);
        std::generate(secret.begin(), secret.end(), byte);
        Bytes message(random() % 300);
        std::generate(message.begin(), message.end(), byte);

        std::array<std::uint8_t, 32> sodiumKey;
        std::array<std::uint8_t, 64> sodiumSecret, sodiumSignature;
        // Libsodium expands the same 32-byte seed into its public key and a 64-byte secret, which
        // it signs with.
        crypto_sign_seed_keypair(sodiumKey.data(), sodiumSecret.data(), secret.data());
        crypto_sign_detached(sodiumSignature.data(), nullptr, message.data(), message.size(),
                             sodiumSecret.data());

        const auto key = ed25519::public_key(secret);
        const auto signature = ed25519::sign(secret, message);
        ASSERT_TRUE(key && signature);
        ASSERT_EQ(key.value(), sodiumKey) << "round " << round;
        ASSERT_EQ(signature.value(), sodiumSignature) << "round " << round;
        ASSERT_TRUE(ed25519::verify(sodiumKey, message, sodiumSignature)) << "round " << round;

        // One changed bit in the signature, the key or the message.
        Bytes changedSignature = toBytes(sodiumSignature);
        Bytes changedKey = toBytes(sodiumKey);
        Bytes changedMessage = message;
        Bytes* target = nullptr;
        // round % 3 rotates the flipped bit through signature, key and message. An empty message
        // has no bits, and taking the modulo by zero below would be undefined, so the signature is
        // changed instead.
        switch (round % 3) {
            case 0:
                target = &changedSignature;
                break;
            case 1:
                target = &changedKey;
                break;
            default:
                target = message.empty() ? &changedSignature : &changedMessage;
        }
        const std::size_t bit = random() % (target->size() * 8);
        (*target)[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        // Both implementations must reject the changed input, so any disagreement fails the round.
        const bool ours = ed25519::verify(changedKey, changedMessage, changedSignature);
        const bool theirs =
            crypto_sign_verify_detached(changedSignature.data(), changedMessage.data(),
                                        changedMessage.size(), changedKey.data()) == 0;
        ASSERT_FALSE(ours) << "round " << round;
        ASSERT_FALSE(theirs) << "round " << round;
    }
}

}  // namespace
