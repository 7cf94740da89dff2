// The wide intermediate format: a sign, a 64-bit significand and an
// exponent, with the range of the 80-bit extended format (exponents -16382
// to 16383, gradual underflow below).  Every operation rounds once to
// nearest, ties to even, in 64 bits; infinities and NaN arise as in IEEE 754
// and are left to the caller to judge.  Pure integer arithmetic: no host
// floating-point format wider than double, no floating-point modes.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

class Wide {
public:
    // The value is significand x 2^(exponent - 63).  A nonzero finite value
    // has the top bit of its significand set (values of the format's
    // subnormal range keep their rounding but are held normalized); zero
    // has significand 0; infinity and NaN have exponent `special`.
    static constexpr std::int32_t special = 0x7FFFFFFF;

    constexpr Wide() = default;
    template <std::integral T>
    constexpr Wide(T value) {  // NOLINT: widening is exact, as for the built-in types
        if (value == 0) return;
        auto magnitude = static_cast<std::uint64_t>(value);
        if constexpr (std::is_signed_v<T>) {
            negative = value < 0;
            if (negative) magnitude = 0 - magnitude;
        }
        set_normalized(magnitude, 63);
    }
    Wide(float value);   // NOLINT: exact
    Wide(double value);  // NOLINT: exact

    static Wide infinity(bool negative_sign);
    static Wide not_a_number();
    // From raw parts, normalizing; significand 0 gives a zero.
    static Wide from_parts(bool negative_sign, std::uint64_t significand, std::int32_t exponent);

    bool sign() const { return negative; }
    std::uint64_t significand() const { return sig; }
    std::int32_t exponent() const { return exp; }
    bool is_zero() const { return sig == 0 && exp != special; }
    bool is_finite() const { return exp != special; }
    bool is_nan() const { return exp == special && sig != 0; }

    // Rounded once, nearest with ties to even; beyond the target's range
    // the result is an infinity.
    float to_float() const;
    double to_double() const;

    friend Wide operator-(Wide a) {
        a.negative = !a.negative;
        return a;
    }
    friend Wide operator+(Wide a, Wide b);
    friend Wide operator-(Wide a, Wide b) { return a + -b; }
    friend Wide operator*(Wide a, Wide b);
    friend Wide operator/(Wide a, Wide b);
    Wide& operator+=(Wide b) { return *this = *this + b; }
    Wide& operator*=(Wide b) { return *this = *this * b; }

    // Exact comparisons; NaN is unordered, -0 equals +0.
    friend bool operator==(Wide a, Wide b);
    friend bool operator<(Wide a, Wide b);
    friend bool operator>(Wide a, Wide b) { return b < a; }
    friend bool operator<=(Wide a, Wide b) { return a < b || a == b; }
    friend bool operator>=(Wide a, Wide b) { return b < a || a == b; }

private:
    // The value magnitude x 2^(top - 63), held normalized; magnitude is nonzero.
    constexpr void set_normalized(std::uint64_t magnitude, std::int32_t top) {
        const int shift = std::countl_zero(magnitude);
        sig = magnitude << shift;
        exp = top - shift;
    }

    bool negative = false;
    std::int32_t exp = 0;
    std::uint64_t sig = 0;
};

// The largest whole number not above x (x unchanged when infinite or NaN).
Wide floor_wide(Wide x);
// The whole number nearest to x, halves to the even neighbour.
Wide nearest_whole(Wide x);
// A finite whole x of magnitude below 2^63 as an integer.
std::int64_t whole_to_integer(Wide x);
