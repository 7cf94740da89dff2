// The wide format's arithmetic on integers.  Each operation forms its exact
// result, or a 128-bit approximation of it whose lowest bit stands for any
// nonzero remainder, and rounds that once to a 64-bit significand.
#include "console/wide.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

// Holds the product of two 64-bit significands in full. In rounding, the upper 64 bits are the
// kept significand and the lower 64 decide which way it goes.
__extension__ using Uint128 = unsigned __int128;

constexpr std::int32_t least_exponent = -16382;  // the format's least normal exponent
constexpr std::int32_t greatest_exponent = 16383;
constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

int leading_zeros(Uint128 m) {
    const auto high = static_cast<std::uint64_t>(m >> 64);
    return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(m));
}

// m >> shift (shift 0 to 127), its lowest bit set when nonzero bits went out.
Uint128 shift_right_sticky(Uint128 m, int shift) {
    if (shift == 0) return m;
    // Recording lost bits in the lowest bit keeps a value just above a halfway point from looking
    // like an exact tie in the later rounding.
    const bool lost = (m & ((Uint128{1} << shift) - 1)) != 0;
    return (m >> shift) | (lost ? 1 : 0);
}

// m x 2^q (m nonzero; its lowest bit may stand for a remainder), rounded.
Wide round_to_wide(bool negative, Uint128 m, std::int64_t q) {
    const int zeros = leading_zeros(m);
    // Puts the leading one at bit 127. This needs m nonzero: for zero the count would be 128, not
    // a valid shift for this type. Example: m = 1, q = 0 gives zeros = 127 and exponent 0.
    m <<= zeros;
    std::int64_t exponent = q + 127 - zeros;  // of the top bit
    if (exponent < least_exponent) {
        const std::int64_t below = least_exponent - exponent;
        // Below the normal range the exponent stays at its least value and the significand loses
        // low bits instead, before the single rounding. From 128 places down only a remainder is
        // left, which rounds to zero.
        m = below >= 128 ? Uint128{1} : shift_right_sticky(m, static_cast<int>(below));
        exponent = least_exponent;
    }
    auto kept = static_cast<std::uint64_t>(m >> 64);
    const auto rest = static_cast<std::uint64_t>(m);
    // Rounds to nearest, ties to even: exactly half goes up only when the kept part is odd.
    if (rest > top_bit || (rest == top_bit && (kept & 1))) {
        // A carry out of an all-ones significand wraps it to 0; the value is then the next power
        // of two, so the top bit is set and the exponent grows by one.
        if (++kept == 0) {
            kept = top_bit;
            ++exponent;
        }
    }
    if (exponent > greatest_exponent) return Wide::infinity(negative);
    return Wide::from_parts(negative, kept, static_cast<std::int32_t>(exponent));
}

// A zero carrying the sign.
Wide signed_zero(bool negative) { return Wide::from_parts(negative, 0, 0); }

// The bits of an IEEE binary format of `precision` bits (hidden bit
// included) and exponent range least..greatest, nearest to a finite w.
template <int precision, int least, int greatest>
std::uint64_t narrow_bits(bool negative, std::uint64_t sig, std::int32_t exponent) {
    // The sign sits above the fraction and the exponent field: bit 24 + 8 - 1 = 31 for float, 53 +
    // 11 - 1 = 63 for double.
    const std::uint64_t sign = negative ? std::uint64_t{1} << (precision + (greatest == 127 ? 8 : 11) - 1) : 0;
    if (sig == 0) return sign;
    std::int64_t drop = 64 - precision;
    const bool subnormal = exponent < least;
    // A subnormal result has a fixed exponent, so each step below the least one costs another bit.
    // For float, 2^-150 gives drop = 40 + 24 = 64: kept is 0, rest is exactly half, and the tie
    // goes to even, zero.
    if (subnormal) drop += std::int64_t{least} - exponent;
    if (drop >= 128) return sign;
    const Uint128 m = (Uint128{sig} << 64) >> drop;
    auto kept = static_cast<std::uint64_t>(m >> 64);
    auto rest = static_cast<std::uint64_t>(m);
    // With drop above 64, low bits of sig leave even the 128-bit value; they must still count as a
    // remainder, or a false tie could arise.
    if (drop > 64 && (sig & ((std::uint64_t{1} << (drop - 64)) - 1)) != 0) rest |= 1;
    if (rest > top_bit || (rest == top_bit && (kept & 1))) ++kept;
    constexpr std::uint64_t hidden = std::uint64_t{1} << (precision - 1);
    constexpr int bias = greatest;
    constexpr std::uint64_t infinity_bits = std::uint64_t{2 * greatest + 1} << (precision - 1);
    if (subnormal) return sign | kept;  // kept = hidden is the least normal: its field is 1
    std::int64_t e = exponent;
    // Rounding up all ones gives one bit too many; halving is exact, and the raised exponent may
    // now exceed the range and yield infinity.
    if (kept == hidden << 1) {
        kept >>= 1;
        ++e;
    }
    if (e > greatest) return sign | infinity_bits;
    return sign | (static_cast<std::uint64_t>(e + bias) << (precision - 1)) | (kept & (hidden - 1));
}

// A float or double pattern of `precision` bits and exponent `bias`, exactly.
template <int precision, int bias>
Wide from_bits(std::uint64_t bits, int exponent_bits) {
    const bool negative = (bits >> (precision - 1 + exponent_bits)) & 1;
    const std::uint64_t field = (bits >> (precision - 1)) & ((std::uint64_t{1} << exponent_bits) - 1);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << (precision - 1)) - 1);
    // A field of all ones marks infinity or NaN. A NaN's sign and payload are not carried over.
    if (field == (std::uint64_t{1} << exponent_bits) - 1)
        return fraction != 0 ? Wide::not_a_number() : Wide::infinity(negative);
    if (field == 0) {
        if (fraction == 0) return signed_zero(negative);
        // Subnormals have no hidden bit and use the exponent of field 1. The + 63 is there because
        // from_parts takes significand x 2^(exponent - 63): the least float, fraction 1, gets -86,
        // and -86 - 63 = -149.
        return Wide::from_parts(negative, fraction, 1 - bias - (precision - 1) + 63);
    }
    return Wide::from_parts(negative, fraction | (std::uint64_t{1} << (precision - 1)),
                            static_cast<std::int32_t>(field) - bias - (precision - 1) + 63);
}

// |a| < |b| for nonzero a and b (infinities above every finite magnitude).
bool magnitude_less(const Wide& a, const Wide& b) {
    // Comparing exponents first is valid only because nonzero significands are normalized, with
    // their top bit set.
    if (a.exponent() != b.exponent()) return a.exponent() < b.exponent();
    return a.significand() < b.significand();
}

}  // namespace

Wide::Wide(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    *this = from_bits<24, 127>(bits, 8);
}

Wide::Wide(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    *this = from_bits<53, 1023>(bits, 11);
}

Wide Wide::infinity(bool negative_sign) {
    Wide w;
    w.negative = negative_sign;
    w.exp = special;
    return w;
}

Wide Wide::not_a_number() {
    Wide w = infinity(true);
    // Shares infinity's special exponent, so the significand is what tells the two apart.
    w.sig = top_bit | (top_bit >> 1);
    return w;
}

Wide Wide::from_parts(bool negative_sign, std::uint64_t significand, std::int32_t exponent) {
    Wide w;
    w.negative = negative_sign;
    // The significand may come without its top bit set, as from a subnormal. For zero the exponent
    // argument is ignored and only the sign is kept.
    if (significand != 0) w.set_normalized(significand, exponent);
    return w;
}

float Wide::to_float() const {
    std::uint32_t bits;
    if (is_nan()) bits = 0xFFC00000u;
    else if (!is_finite()) bits = negative ? 0xFF800000u : 0x7F800000u;
    else bits = static_cast<std::uint32_t>(narrow_bits<24, -126, 127>(negative, sig, exp));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double Wide::to_double() const {
    std::uint64_t bits;
    if (is_nan()) bits = 0xFFF8000000000000u;
    else if (!is_finite()) bits = negative ? 0xFFF0000000000000u : 0x7FF0000000000000u;
    else bits = narrow_bits<53, -1022, 1023>(negative, sig, exp);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

Wide operator+(Wide a, Wide b) {
    if (a.is_nan() || b.is_nan()) return Wide::not_a_number();
    if (!a.is_finite() || !b.is_finite()) {
        if (!a.is_finite() && !b.is_finite() && a.sign() != b.sign()) return Wide::not_a_number();
        return a.is_finite() ? b : a;
    }
    // Two zeros sum to -0 only when both are negative.
    if (a.is_zero()) return b.is_zero() ? signed_zero(a.sign() && b.sign()) : b;
    if (b.is_zero()) return a;
    if (a.exponent() < b.exponent()) std::swap(a, b);
    const std::int64_t distance = std::int64_t{a.exponent()} - b.exponent();
    // The shift by 63 leaves bit 127 free for the carry of a sum. It also gives the smaller
    // operand 63 spare low bits, so bits are lost only at distances above 63, where a subtraction
    // cancels at most one leading bit and the sticky bit stays well below the rounding point.
    const Uint128 big = Uint128{a.significand()} << 63;
    Uint128 small = Uint128{b.significand()} << 63;
    small = distance >= 128 ? Uint128{1} : shift_right_sticky(small, static_cast<int>(distance));
    const std::int64_t q = std::int64_t{a.exponent()} - 126;
    if (a.sign() == b.sign()) return round_to_wide(a.sign(), big + small, q);
    // Equal magnitudes of opposite sign give +0, whichever operand was negative.
    if (big == small) return signed_zero(false);
    if (big > small) return round_to_wide(a.sign(), big - small, q);
    // Reached only with equal exponents, since a distance of 1 or more already makes small less
    // than big.
    return round_to_wide(b.sign(), small - big, q);
}

Wide operator*(Wide a, Wide b) {
    const bool negative = a.sign() != b.sign();
    if (a.is_nan() || b.is_nan()) return Wide::not_a_number();
    if (!a.is_finite() || !b.is_finite()) {
        // Infinity times zero has no value, so it must be caught before the infinity result.
        if (a.is_zero() || b.is_zero()) return Wide::not_a_number();
        return Wide::infinity(negative);
    }
    if (a.is_zero() || b.is_zero()) return signed_zero(negative);
    // The product is exact, so only the rounding can lose bits. Each factor is significand x
    // 2^(exponent - 63), hence the - 126.
    return round_to_wide(negative, Uint128{a.significand()} * b.significand(),
                         std::int64_t{a.exponent()} + b.exponent() - 126);
}

Wide operator/(Wide a, Wide b) {
    const bool negative = a.sign() != b.sign();
    if (a.is_nan() || b.is_nan()) return Wide::not_a_number();
    if (!a.is_finite()) return b.is_finite() ? Wide::infinity(negative) : Wide::not_a_number();
    if (!b.is_finite()) return signed_zero(negative);
    if (b.is_zero()) return a.is_zero() ? Wide::not_a_number() : Wide::infinity(negative);
    if (a.is_zero()) return signed_zero(negative);
    // Two steps of 128-by-64-bit division give 127 or 128 quotient bits.
    const Uint128 numerator = Uint128{a.significand()} << 63;
    const std::uint64_t d = b.significand();
    // Both significands have their top bit set, so their ratio is below 2 and this quotient fits
    // 64 bits. The remainder is below d, so the second quotient fits too.
    const auto first = static_cast<std::uint64_t>(numerator / d);
    const Uint128 remainder = (numerator % d) << 64;
    const auto second = static_cast<std::uint64_t>(remainder / d);
    const bool rest = remainder % d != 0;
    const Uint128 m = (Uint128{first} << 64) | second | (rest ? 1 : 0);
    return round_to_wide(negative, m, std::int64_t{a.exponent()} - b.exponent() - 127);
}

bool operator==(Wide a, Wide b) {
    if (a.is_nan() || b.is_nan()) return false;
    if (a.is_zero() && b.is_zero()) return true;
    // Comparing fields is enough because a normalized nonzero value has just one representation.
    return a.negative == b.negative && a.exp == b.exp && a.sig == b.sig;
}

bool operator<(Wide a, Wide b) {
    if (a.is_nan() || b.is_nan()) return false;
    if (a.is_zero() && b.is_zero()) return false;
    if (a.is_zero()) return !b.sign();
    if (b.is_zero()) return a.sign();
    if (a.sign() != b.sign()) return a.sign();
    // Between two negatives the larger magnitude is the lesser value, so the operands swap.
    return a.sign() ? magnitude_less(b, a) : magnitude_less(a, b);
}

Wide floor_wide(Wide x) {
    // From exponent 63 up, the lowest significand bit is worth at least 1, so there is no fraction
    // to remove.
    if (!x.is_finite() || x.is_zero() || x.exponent() >= 63) return x;
    if (x.exponent() < 0) return x.sign() ? Wide(-1) : Wide(0);
    const int fraction_bits = 63 - x.exponent();
    const std::uint64_t whole = x.significand() >> fraction_bits;
    const bool fraction = (x.significand() & ((std::uint64_t{1} << fraction_bits) - 1)) != 0;
    if (!x.sign()) return Wide(whole);
    // Going down means a larger magnitude for negatives: -2.5 has exponent 1, 62 fraction bits,
    // whole 2 and a nonzero fraction, giving -3.
    return -Wide(whole + (fraction ? 1 : 0));
}

Wide nearest_whole(Wide x) {
    if (!x.is_finite() || x.is_zero() || x.exponent() >= 63) return x;
    if (x.exponent() < -1) return signed_zero(x.sign());
    const int fraction_bits = 63 - x.exponent();  // 1 to 64
    // For magnitudes from 0.5 to below 1 the whole significand is fraction; a shift by 64 is
    // undefined, so that case is set apart.
    const std::uint64_t whole = fraction_bits == 64 ? 0 : x.significand() >> fraction_bits;
    const std::uint64_t fraction =
        fraction_bits == 64 ? x.significand() : x.significand() & ((std::uint64_t{1} << fraction_bits) - 1);
    const std::uint64_t half = std::uint64_t{1} << (fraction_bits - 1);
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -0.5 gives -0 through the next
    // line.
    const std::uint64_t rounded = whole + ((fraction > half || (fraction == half && (whole & 1))) ? 1 : 0);
    if (rounded == 0) return signed_zero(x.sign());
    return x.sign() ? -Wide(rounded) : Wide(rounded);
}

// Needs a finite x of magnitude below 2^63, which keeps the shift within 1 to 63 and the result
// within the signed type. Any fraction is cut off toward zero.
std::int64_t whole_to_integer(Wide x) {
    if (x.is_zero() || x.exponent() < 0) return 0;
    const auto magnitude = static_cast<std::int64_t>(x.significand() >> (63 - x.exponent()));
    return x.sign() ? -magnitude : magnitude;
}
