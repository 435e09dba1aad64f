#include "launcher/update/manifest/ed25519.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace launcher::ed25519 {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using Bytes32 = std::array<std::uint8_t, 32>;

// ---------------------------------------------------------------------------
// Constant-time helpers.

// Hides a mask from the optimiser so that it stays arithmetic and is not
// turned back into a branch.
inline u64 barrier(u64 x) {
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#endif
    return x;
}

// 1 when a == b, else 0, for values below 2^63.
inline u64 equal_bit(u64 a, u64 b) {
    return barrier(((a ^ b) - 1) >> 63);
}

// ---------------------------------------------------------------------------
// Field arithmetic modulo p = 2^255 - 19: five limbs of 51 bits. Every Fe
// that leaves a function has limbs below 2^52, which keeps the 128-bit
// products of fe_mul and fe_sq far from overflow.

constexpr u64 MASK51 = (u64(1) << 51) - 1;

struct Fe {
    u64 v[5];
};

constexpr Fe FE_ZERO{{0, 0, 0, 0, 0}};
constexpr Fe FE_ONE{{1, 0, 0, 0, 0}};

Fe fe_small(u64 n) {
    return Fe{{n, 0, 0, 0, 0}};
}

void fe_carry(Fe& h) {
    u64 c = h.v[0] >> 51;
    h.v[0] &= MASK51;
    h.v[1] += c;
    c = h.v[1] >> 51;
    h.v[1] &= MASK51;
    h.v[2] += c;
    c = h.v[2] >> 51;
    h.v[2] &= MASK51;
    h.v[3] += c;
    c = h.v[3] >> 51;
    h.v[3] &= MASK51;
    h.v[4] += c;
    c = h.v[4] >> 51;
    h.v[4] &= MASK51;
    h.v[0] += 19 * c;
}

Fe fe_add(const Fe& a, const Fe& b) {
    Fe h;
    for (int i = 0; i < 5; ++i)
        h.v[i] = a.v[i] + b.v[i];
    fe_carry(h);
    return h;
}

// a - b, computed as a + 4p - b so that no limb goes below zero.
Fe fe_sub(const Fe& a, const Fe& b) {
    constexpr u64 FOUR_P0 = 4 * ((u64(1) << 51) - 19);
    constexpr u64 FOUR_P = 4 * ((u64(1) << 51) - 1);
    Fe h;
    h.v[0] = a.v[0] + FOUR_P0 - b.v[0];
    for (int i = 1; i < 5; ++i)
        h.v[i] = a.v[i] + FOUR_P - b.v[i];
    fe_carry(h);
    return h;
}

Fe fe_neg(const Fe& a) {
    return fe_sub(FE_ZERO, a);
}

// Carries five 128-bit column sums into a field element.
Fe fe_carry_wide(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
    Fe h;
    u128 c = r0 >> 51;
    h.v[0] = static_cast<u64>(r0) & MASK51;
    r1 += c;
    c = r1 >> 51;
    h.v[1] = static_cast<u64>(r1) & MASK51;
    r2 += c;
    c = r2 >> 51;
    h.v[2] = static_cast<u64>(r2) & MASK51;
    r3 += c;
    c = r3 >> 51;
    h.v[3] = static_cast<u64>(r3) & MASK51;
    r4 += c;
    c = r4 >> 51;
    h.v[4] = static_cast<u64>(r4) & MASK51;
    const u128 t = static_cast<u128>(h.v[0]) + c * 19;
    h.v[0] = static_cast<u64>(t) & MASK51;
    h.v[1] += static_cast<u64>(t >> 51);
    return h;
}

Fe fe_mul(const Fe& a, const Fe& b) {
    const u64 b1_19 = 19 * b.v[1];
    const u64 b2_19 = 19 * b.v[2];
    const u64 b3_19 = 19 * b.v[3];
    const u64 b4_19 = 19 * b.v[4];
    const u128 r0 = static_cast<u128>(a.v[0]) * b.v[0] + static_cast<u128>(a.v[1]) * b4_19 +
                    static_cast<u128>(a.v[2]) * b3_19 + static_cast<u128>(a.v[3]) * b2_19 +
                    static_cast<u128>(a.v[4]) * b1_19;
    const u128 r1 = static_cast<u128>(a.v[0]) * b.v[1] + static_cast<u128>(a.v[1]) * b.v[0] +
                    static_cast<u128>(a.v[2]) * b4_19 + static_cast<u128>(a.v[3]) * b3_19 +
                    static_cast<u128>(a.v[4]) * b2_19;
    const u128 r2 = static_cast<u128>(a.v[0]) * b.v[2] + static_cast<u128>(a.v[1]) * b.v[1] +
                    static_cast<u128>(a.v[2]) * b.v[0] + static_cast<u128>(a.v[3]) * b4_19 +
                    static_cast<u128>(a.v[4]) * b3_19;
    const u128 r3 = static_cast<u128>(a.v[0]) * b.v[3] + static_cast<u128>(a.v[1]) * b.v[2] +
                    static_cast<u128>(a.v[2]) * b.v[1] + static_cast<u128>(a.v[3]) * b.v[0] +
                    static_cast<u128>(a.v[4]) * b4_19;
    const u128 r4 = static_cast<u128>(a.v[0]) * b.v[4] + static_cast<u128>(a.v[1]) * b.v[3] +
                    static_cast<u128>(a.v[2]) * b.v[2] + static_cast<u128>(a.v[3]) * b.v[1] +
                    static_cast<u128>(a.v[4]) * b.v[0];
    return fe_carry_wide(r0, r1, r2, r3, r4);
}

Fe fe_sq(const Fe& a) {
    const u64 a0_2 = 2 * a.v[0];
    const u64 a1_2 = 2 * a.v[1];
    const u64 a1_38 = 38 * a.v[1];
    const u64 a2_38 = 38 * a.v[2];
    const u64 a3_38 = 38 * a.v[3];
    const u64 a3_19 = 19 * a.v[3];
    const u64 a4_19 = 19 * a.v[4];
    const u128 r0 = static_cast<u128>(a.v[0]) * a.v[0] + static_cast<u128>(a1_38) * a.v[4] +
                    static_cast<u128>(a2_38) * a.v[3];
    const u128 r1 = static_cast<u128>(a0_2) * a.v[1] + static_cast<u128>(a2_38) * a.v[4] +
                    static_cast<u128>(a3_19) * a.v[3];
    const u128 r2 = static_cast<u128>(a0_2) * a.v[2] + static_cast<u128>(a.v[1]) * a.v[1] +
                    static_cast<u128>(a3_38) * a.v[4];
    const u128 r3 = static_cast<u128>(a0_2) * a.v[3] + static_cast<u128>(a1_2) * a.v[2] +
                    static_cast<u128>(a4_19) * a.v[4];
    const u128 r4 = static_cast<u128>(a0_2) * a.v[4] + static_cast<u128>(a1_2) * a.v[3] +
                    static_cast<u128>(a.v[2]) * a.v[2];
    return fe_carry_wide(r0, r1, r2, r3, r4);
}

Fe fe_sq_times(Fe a, int n) {
    for (int i = 0; i < n; ++i)
        a = fe_sq(a);
    return a;
}

u64 load64_le(const std::uint8_t* p) {
    u64 r = 0;
    for (int i = 7; i >= 0; --i)
        r = (r << 8) | p[i];
    return r;
}

void store64_le(std::uint8_t* p, u64 v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The low 255 bits of s; bit 255 is ignored. The value may be p or more.
Fe fe_frombytes(const std::uint8_t* s) {
    Fe h;
    h.v[0] = load64_le(s) & MASK51;
    h.v[1] = (load64_le(s + 6) >> 3) & MASK51;
    h.v[2] = (load64_le(s + 12) >> 6) & MASK51;
    h.v[3] = (load64_le(s + 19) >> 1) & MASK51;
    h.v[4] = (load64_le(s + 24) >> 12) & MASK51;
    return h;
}

// The least non-negative residue, 32 bytes little-endian. Constant time.
Bytes32 fe_tobytes(Fe h) {
    fe_carry(h);
    fe_carry(h);
    // Now h < 2^255 + 19 < 2p: subtract p once when h + 19 reaches 2^255.
    u64 q = (h.v[0] + 19) >> 51;
    q = (h.v[1] + q) >> 51;
    q = (h.v[2] + q) >> 51;
    q = (h.v[3] + q) >> 51;
    q = (h.v[4] + q) >> 51;
    h.v[0] += 19 * q;
    h.v[1] += h.v[0] >> 51;
    h.v[0] &= MASK51;
    h.v[2] += h.v[1] >> 51;
    h.v[1] &= MASK51;
    h.v[3] += h.v[2] >> 51;
    h.v[2] &= MASK51;
    h.v[4] += h.v[3] >> 51;
    h.v[3] &= MASK51;
    h.v[4] &= MASK51;  // drops the 2^255 of the subtracted p

    Bytes32 out;
    store64_le(out.data(), h.v[0] | (h.v[1] << 51));
    store64_le(out.data() + 8, (h.v[1] >> 13) | (h.v[2] << 38));
    store64_le(out.data() + 16, (h.v[2] >> 26) | (h.v[3] << 25));
    store64_le(out.data() + 24, (h.v[3] >> 39) | (h.v[4] << 12));
    return out;
}

bool fe_equal(const Fe& a, const Fe& b) {
    return fe_tobytes(a) == fe_tobytes(b);
}

bool fe_is_zero(const Fe& a) {
    return fe_tobytes(a) == Bytes32{};
}

// The lowest bit of the least residue.
unsigned fe_is_odd(const Fe& a) {
    return fe_tobytes(a)[0] & 1;
}

// f = g when bit is 1, f unchanged when it is 0; no branch on bit.
void fe_cmov(Fe& f, const Fe& g, u64 bit) {
    const u64 mask = barrier(0 - bit);
    for (int i = 0; i < 5; ++i)
        f.v[i] ^= mask & (f.v[i] ^ g.v[i]);
}

// z^(2^250 - 1) and z^11, the common start of the two exponent chains.
void fe_pow_2_250_1(const Fe& z, Fe& z_2_250_1, Fe& z11) {
    const Fe z2 = fe_sq(z);
    const Fe z9 = fe_mul(fe_sq_times(z2, 2), z);
    z11 = fe_mul(z9, z2);
    const Fe z_5_0 = fe_mul(fe_sq(z11), z9);                        // 2^5 - 1
    const Fe z_10_0 = fe_mul(fe_sq_times(z_5_0, 5), z_5_0);         // 2^10 - 1
    const Fe z_20_0 = fe_mul(fe_sq_times(z_10_0, 10), z_10_0);      // 2^20 - 1
    const Fe z_40_0 = fe_mul(fe_sq_times(z_20_0, 20), z_20_0);      // 2^40 - 1
    const Fe z_50_0 = fe_mul(fe_sq_times(z_40_0, 10), z_10_0);      // 2^50 - 1
    const Fe z_100_0 = fe_mul(fe_sq_times(z_50_0, 50), z_50_0);     // 2^100 - 1
    const Fe z_200_0 = fe_mul(fe_sq_times(z_100_0, 100), z_100_0);  // 2^200 - 1
    z_2_250_1 = fe_mul(fe_sq_times(z_200_0, 50), z_50_0);           // 2^250 - 1
}

// z^(p-2) = z^(2^255 - 21): the inverse, 0 for 0. Fixed sequence of steps.
Fe fe_invert(const Fe& z) {
    Fe t, z11;
    fe_pow_2_250_1(z, t, z11);
    return fe_mul(fe_sq_times(t, 5), z11);
}

// z^((p-5)/8) = z^(2^252 - 3), for square roots.
Fe fe_pow22523(const Fe& z) {
    Fe t, z11;
    fe_pow_2_250_1(z, t, z11);
    return fe_mul(fe_sq_times(t, 2), z);
}

// base^exponent for a 256-bit little-endian exponent; public values only.
Fe fe_pow_vartime(const Fe& base, const Bytes32& exponent) {
    Fe r = FE_ONE;
    for (int bit = 255; bit >= 0; --bit) {
        r = fe_sq(r);
        if ((exponent[bit >> 3] >> (bit & 7)) & 1)
            r = fe_mul(r, base);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Points in extended coordinates (X:Y:Z:T), x = X/Z, y = Y/Z, xy = T/Z.
// The formulas are those of RFC 8032 section 5.1.4; they are complete on
// this curve, so they need no special cases for the identity or doubling.

struct Point {
    Fe X, Y, Z, T;
};

// A point prepared as an addend: (Y+X, Y-X, 2dT, 2Z).
struct Cached {
    Fe YpX, YmX, T2d, Z2;
};

Point point_identity() {
    return {FE_ZERO, FE_ONE, FE_ONE, FE_ZERO};
}

Cached to_cached(const Point& p, const Fe& d2) {
    return {fe_add(p.Y, p.X), fe_sub(p.Y, p.X), fe_mul(p.T, d2), fe_add(p.Z, p.Z)};
}

Point point_add(const Point& p, const Cached& q) {
    const Fe a = fe_mul(fe_sub(p.Y, p.X), q.YmX);
    const Fe b = fe_mul(fe_add(p.Y, p.X), q.YpX);
    const Fe c = fe_mul(p.T, q.T2d);
    const Fe d = fe_mul(p.Z, q.Z2);
    const Fe e = fe_sub(b, a);
    const Fe f = fe_sub(d, c);
    const Fe g = fe_add(d, c);
    const Fe h = fe_add(b, a);
    return {fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

Point point_double(const Point& p) {
    const Fe a = fe_sq(p.X);
    const Fe b = fe_sq(p.Y);
    const Fe zz = fe_sq(p.Z);
    const Fe c = fe_add(zz, zz);
    const Fe h = fe_add(a, b);
    const Fe e = fe_sub(h, fe_sq(fe_add(p.X, p.Y)));
    const Fe g = fe_sub(a, b);
    const Fe f = fe_add(c, g);
    return {fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

Point point_neg(const Point& p) {
    return {fe_neg(p.X), p.Y, p.Z, fe_neg(p.T)};
}

// Both are the same affine point: X1·Z2 = X2·Z1 and Y1·Z2 = Y2·Z1.
bool point_equal(const Point& p, const Point& q) {
    return fe_equal(fe_mul(p.X, q.Z), fe_mul(q.X, p.Z)) &&
           fe_equal(fe_mul(p.Y, q.Z), fe_mul(q.Y, p.Z));
}

bool point_is_identity(const Point& p) {
    return fe_is_zero(p.X) && fe_equal(p.Y, p.Z);
}

// Constant time: one fixed inversion, no branch on the coordinates.
Bytes32 point_encode(const Point& p) {
    const Fe zinv = fe_invert(p.Z);
    const Fe x = fe_mul(p.X, zinv);
    const Fe y = fe_mul(p.Y, zinv);
    Bytes32 out = fe_tobytes(y);
    out[31] |= static_cast<std::uint8_t>(fe_tobytes(x)[0] << 7);
    return out;
}

struct Constants {
    Fe d;
    Fe d2;
    Fe sqrt_m1;
    Point base;
    std::array<Cached, 16> base_table;  // [j]B for j = 0..15
};

// The x with lowest bit `sign` that belongs to y (y < p), as RFC 8032
// section 5.1.3 decodes it; no value when there is none.
std::optional<Fe> recover_x(const Fe& y, unsigned sign, const Fe& d, const Fe& sqrt_m1) {
    const Fe y2 = fe_sq(y);
    const Fe u = fe_sub(y2, FE_ONE);
    const Fe v = fe_add(fe_mul(d, y2), FE_ONE);
    // x = (u/v)^((p+3)/8), computed as u·v^3·(u·v^7)^((p-5)/8).
    const Fe v3 = fe_mul(fe_sq(v), v);
    const Fe v7 = fe_mul(fe_sq(v3), v);
    Fe x = fe_mul(fe_mul(u, v3), fe_pow22523(fe_mul(u, v7)));
    const Fe vxx = fe_mul(v, fe_sq(x));
    if (!fe_equal(vxx, u)) {
        if (!fe_equal(vxx, fe_neg(u)))
            return std::nullopt;
        x = fe_mul(x, sqrt_m1);
    }
    if (fe_is_zero(x))
        return sign ? std::nullopt : std::optional<Fe>(FE_ZERO);
    if (fe_is_odd(x) != sign)
        x = fe_neg(x);
    return x;
}

Constants make_constants() {
    Constants k{};
    // d = -121665 / 121666
    k.d = fe_mul(fe_neg(fe_small(121665)), fe_invert(fe_small(121666)));
    k.d2 = fe_add(k.d, k.d);
    // sqrt(-1) = 2^((p-1)/4), the exponent being 2^253 - 5
    Bytes32 exponent;
    exponent.fill(0xff);
    exponent[0] = 0xfb;
    exponent[31] = 0x1f;
    k.sqrt_m1 = fe_pow_vartime(fe_small(2), exponent);
    // B: y = 4/5 and the even x
    const Fe gy = fe_mul(fe_small(4), fe_invert(fe_small(5)));
    const Fe gx = *recover_x(gy, 0, k.d, k.sqrt_m1);
    k.base = {gx, gy, FE_ONE, fe_mul(gx, gy)};

    Point multiple = point_identity();
    const Cached base = to_cached(k.base, k.d2);
    for (Cached& entry : k.base_table) {
        entry = to_cached(multiple, k.d2);
        multiple = point_add(multiple, base);
    }
    return k;
}

const Constants& constants() {
    static const Constants k = make_constants();
    return k;
}

std::optional<Point> point_decode(std::span<const std::uint8_t> s) {
    if (s.size() != 32)
        return std::nullopt;
    const unsigned sign = s[31] >> 7;
    const Fe y = fe_frombytes(s.data());
    Bytes32 canonical(fe_tobytes(y));
    canonical[31] |= static_cast<std::uint8_t>(sign << 7);
    if (!std::equal(canonical.begin(), canonical.end(), s.begin()))
        return std::nullopt;  // y >= p
    const Constants& k = constants();
    const std::optional<Fe> x = recover_x(y, sign, k.d, k.sqrt_m1);
    if (!x)
        return std::nullopt;
    return Point{*x, y, FE_ONE, fe_mul(*x, y)};
}

bool point_has_small_order(const Point& p) {
    return point_is_identity(point_double(point_double(point_double(p))));
}

// [j]P for j = 0..15, public points only.
std::array<Cached, 16> multiples_table(const Point& p) {
    const Fe& d2 = constants().d2;
    std::array<Cached, 16> table;
    const Cached addend = to_cached(p, d2);
    Point multiple = point_identity();
    for (Cached& entry : table) {
        entry = to_cached(multiple, d2);
        multiple = point_add(multiple, addend);
    }
    return table;
}

unsigned nibble(const Bytes32& scalar, int i) {
    return (scalar[i >> 1] >> ((i & 1) * 4)) & 15;
}

// table[index], reading every entry so that the memory access pattern does
// not depend on the index.
Cached select_constant_time(const std::array<Cached, 16>& table, unsigned index) {
    Cached r = table[0];
    for (unsigned j = 1; j < 16; ++j) {
        const u64 bit = equal_bit(j, index);
        fe_cmov(r.YpX, table[j].YpX, bit);
        fe_cmov(r.YmX, table[j].YmX, bit);
        fe_cmov(r.T2d, table[j].T2d, bit);
        fe_cmov(r.Z2, table[j].Z2, bit);
    }
    return r;
}

// [k]B for a secret 256-bit scalar: 64 fixed 4-bit windows, each four
// doublings and one addition of a table entry chosen in constant time
// (entry 0 is the identity, which the complete formulas add like any other).
Point base_multiply_constant_time(const Bytes32& k) {
    const auto& table = constants().base_table;
    Point q = point_identity();
    for (int i = 63; i >= 0; --i) {
        q = point_double(point_double(point_double(point_double(q))));
        q = point_add(q, select_constant_time(table, nibble(k, i)));
    }
    return q;
}

// [a]P + [b]Q with shared doublings; public scalars and points only.
Point double_multiply_vartime(const Bytes32& a, const std::array<Cached, 16>& p_table,
                              const Bytes32& b, const std::array<Cached, 16>& q_table) {
    Point r = point_identity();
    for (int i = 63; i >= 0; --i) {
        r = point_double(point_double(point_double(point_double(r))));
        if (const unsigned n = nibble(a, i))
            r = point_add(r, p_table[n]);
        if (const unsigned n = nibble(b, i))
            r = point_add(r, q_table[n]);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Scalars modulo L = 2^252 + 27742317777372353535851937790883648493, as
// little-endian 64-bit limbs. Constant time throughout: they carry the
// secret scalar and nonce when signing.

constexpr u64 L[4] = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};

// n mod L for an n of `limbs` 64-bit limbs, one bit at a time: r = 2r + bit,
// then r - L replaces r unless that borrows. r < L before each step, so 2r + 1
// fits in 254 bits.
Bytes32 reduce_mod_l(const u64* n, int limbs) {
    u64 r[4] = {0, 0, 0, 0};
    for (int bit = limbs * 64 - 1; bit >= 0; --bit) {
        r[3] = (r[3] << 1) | (r[2] >> 63);
        r[2] = (r[2] << 1) | (r[1] >> 63);
        r[1] = (r[1] << 1) | (r[0] >> 63);
        r[0] = (r[0] << 1) | ((n[bit >> 6] >> (bit & 63)) & 1);
        u64 t[4];
        u64 borrow = 0;
        for (int i = 0; i < 4; ++i) {
            const u128 diff = static_cast<u128>(r[i]) - L[i] - borrow;
            t[i] = static_cast<u64>(diff);
            borrow = static_cast<u64>(diff >> 64) & 1;
        }
        const u64 keep = barrier(0 - borrow);  // all ones: r < L, keep r
        for (int i = 0; i < 4; ++i)
            r[i] = (r[i] & keep) | (t[i] & ~keep);
    }
    Bytes32 out;
    for (int i = 0; i < 4; ++i)
        store64_le(out.data() + 8 * i, r[i]);
    OPENSSL_cleanse(r, sizeof r);
    return out;
}

void load_limbs(const std::uint8_t* bytes, int limbs, u64* out) {
    for (int i = 0; i < limbs; ++i)
        out[i] = load64_le(bytes + 8 * i);
}

// The 64-byte little-endian number mod L.
Bytes32 reduce_512(const std::uint8_t* bytes) {
    u64 n[8];
    load_limbs(bytes, 8, n);
    Bytes32 r = reduce_mod_l(n, 8);
    OPENSSL_cleanse(n, sizeof n);
    return r;
}

// (r + k·a) mod L.
Bytes32 mul_add_mod_l(const Bytes32& k, const Bytes32& a, const Bytes32& r) {
    u64 x[4], y[4], z[4];
    load_limbs(k.data(), 4, x);
    load_limbs(a.data(), 4, y);
    load_limbs(r.data(), 4, z);
    u64 n[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        u128 carry = 0;
        for (int j = 0; j < 4; ++j) {
            const u128 t = static_cast<u128>(x[i]) * y[j] + n[i + j] + carry;
            n[i + j] = static_cast<u64>(t);
            carry = t >> 64;
        }
        n[i + 4] = static_cast<u64>(carry);
    }
    u128 carry = 0;
    for (int i = 0; i < 8; ++i) {
        const u128 t = static_cast<u128>(n[i]) + (i < 4 ? z[i] : 0) + carry;
        n[i] = static_cast<u64>(t);
        carry = t >> 64;
    }
    Bytes32 s = reduce_mod_l(n, 8);
    OPENSSL_cleanse(y, sizeof y);
    OPENSSL_cleanse(z, sizeof z);
    OPENSSL_cleanse(n, sizeof n);
    return s;
}

// s < L, for public values.
bool is_canonical_scalar(std::span<const std::uint8_t> s) {
    u64 limbs[4];
    load_limbs(s.data(), 4, limbs);
    for (int i = 3; i >= 0; --i) {
        if (limbs[i] != L[i])
            return limbs[i] < L[i];
    }
    return false;  // equal to L
}

// ---------------------------------------------------------------------------
// SHA-512 from libcrypto.

using Digest = std::array<std::uint8_t, 64>;

bool sha512(std::initializer_list<std::span<const std::uint8_t>> parts, Digest& out) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1)
        return false;
    for (const auto& part : parts) {
        if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1)
            return false;
    }
    unsigned int size = 0;
    return EVP_DigestFinal_ex(ctx.get(), out.data(), &size) == 1 && size == out.size();
}

constexpr const char* DIGEST_ERROR = "SHA-512 is not available";

// The scalar a (clamped) and the prefix of a secret key.
struct Expanded {
    Bytes32 a;
    Bytes32 prefix;
    ~Expanded() {
        OPENSSL_cleanse(a.data(), a.size());
        OPENSSL_cleanse(prefix.data(), prefix.size());
    }
};

bool secret_expand(std::span<const std::uint8_t> secret, Expanded& out) {
    Digest h;
    if (!sha512({secret}, h))
        return false;
    std::memcpy(out.a.data(), h.data(), 32);
    std::memcpy(out.prefix.data(), h.data() + 32, 32);
    OPENSSL_cleanse(h.data(), h.size());
    out.a[0] &= 248;
    out.a[31] &= 63;
    out.a[31] |= 64;
    return true;
}

}  // namespace

Expected<PublicKey> public_key(std::span<const std::uint8_t> secret) {
    if (secret.size() != SECRET_BYTES)
        return Expected<PublicKey>::failure(SECRET_SIZE_ERROR);
    Expanded expanded;
    if (!secret_expand(secret, expanded))
        return Expected<PublicKey>::failure(DIGEST_ERROR);
    return point_encode(base_multiply_constant_time(expanded.a));
}

Expected<Signature> sign(std::span<const std::uint8_t> secret,
                         std::span<const std::uint8_t> message) {
    if (secret.size() != SECRET_BYTES)
        return Expected<Signature>::failure(SECRET_SIZE_ERROR);
    Expanded expanded;
    if (!secret_expand(secret, expanded))
        return Expected<Signature>::failure(DIGEST_ERROR);
    const Bytes32 a_encoded = point_encode(base_multiply_constant_time(expanded.a));

    Digest digest;
    if (!sha512({expanded.prefix, message}, digest))
        return Expected<Signature>::failure(DIGEST_ERROR);
    Bytes32 r = reduce_512(digest.data());
    OPENSSL_cleanse(digest.data(), digest.size());
    const Bytes32 r_encoded = point_encode(base_multiply_constant_time(r));

    if (!sha512({r_encoded, a_encoded, message}, digest)) {
        OPENSSL_cleanse(r.data(), r.size());
        return Expected<Signature>::failure(DIGEST_ERROR);
    }
    const Bytes32 k = reduce_512(digest.data());
    const Bytes32 s = mul_add_mod_l(k, expanded.a, r);
    OPENSSL_cleanse(r.data(), r.size());

    Signature signature;
    std::copy(r_encoded.begin(), r_encoded.end(), signature.begin());
    std::copy(s.begin(), s.end(), signature.begin() + 32);
    return signature;
}

bool verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature) {
    if (public_key.size() != PUBLIC_KEY_BYTES || signature.size() != SIGNATURE_BYTES)
        return false;
    const std::optional<Point> a = point_decode(public_key);
    if (!a || point_has_small_order(*a))
        return false;
    const auto r_bytes = signature.first<32>();
    const std::optional<Point> r = point_decode(r_bytes);
    if (!r)
        return false;
    const auto s_bytes = signature.last<32>();
    if (!is_canonical_scalar(s_bytes))
        return false;

    Digest digest;
    if (!sha512({r_bytes, public_key, message}, digest))
        return false;
    const Bytes32 k = reduce_512(digest.data());
    Bytes32 s;
    std::copy(s_bytes.begin(), s_bytes.end(), s.begin());

    // [s]B = R + [k]A, checked as [s]B + [k](-A) = R.
    const Point check =
        double_multiply_vartime(s, constants().base_table, k, multiples_table(point_neg(*a)));
    return point_equal(check, *r);
}

KeyCheck check_public_key(std::span<const std::uint8_t> public_key) {
    if (public_key.size() != PUBLIC_KEY_BYTES)
        return KeyCheck::WrongSize;
    const std::optional<Point> a = point_decode(public_key);
    if (!a)
        return KeyCheck::NotAPoint;
    if (point_has_small_order(*a))
        return KeyCheck::SmallOrder;
    return KeyCheck::Usable;
}

namespace detail {

std::optional<PublicKey> recode_point(std::span<const std::uint8_t> encoded) {
    const std::optional<Point> p = point_decode(encoded);
    if (!p)
        return std::nullopt;
    return point_encode(*p);
}

std::optional<PublicKey> multiply_point(std::span<const std::uint8_t, 32> scalar,
                                        std::span<const std::uint8_t> encoded) {
    const std::optional<Point> p = point_decode(encoded);
    if (!p)
        return std::nullopt;
    Bytes32 k;
    std::copy(scalar.begin(), scalar.end(), k.begin());
    const Bytes32 zero{};
    return point_encode(
        double_multiply_vartime(k, multiples_table(*p), zero, constants().base_table));
}

}  // namespace detail

}  // namespace launcher::ed25519
