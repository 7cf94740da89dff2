// Numbers to text.  A single is shown with at most seven significant digits:
// its first sixteen digits, correctly rounded, are cut to seven with the
// eighth digit rounding half up, trailing zeros go, and the digit string s
// with its scale e (magnitude shown = s x 10^e) is written in fixed form when
// it fits seven places either side of the point, in exponent form otherwise.
#include "console/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "console/console.h"

namespace {

// Powers of ten that fit the seven-digit arithmetic.
constexpr std::uint32_t ten_to_the_7 = 10'000'000;
constexpr std::uint32_t ten_to_the_6 = 1'000'000;

// 10^t for t = -40..60 in the wide format, rounded once by the compiler.
constexpr int least_power = -40;
constexpr long double powers_of_ten[] = {
    1e-40L, 1e-39L, 1e-38L, 1e-37L, 1e-36L, 1e-35L, 1e-34L, 1e-33L, 1e-32L, 1e-31L, 1e-30L,
    1e-29L, 1e-28L, 1e-27L, 1e-26L, 1e-25L, 1e-24L, 1e-23L, 1e-22L, 1e-21L, 1e-20L, 1e-19L,
    1e-18L, 1e-17L, 1e-16L, 1e-15L, 1e-14L, 1e-13L, 1e-12L, 1e-11L, 1e-10L, 1e-9L, 1e-8L, 1e-7L,
    1e-6L, 1e-5L, 1e-4L, 1e-3L, 1e-2L, 1e-1L, 1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L,
    1e8L, 1e9L, 1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
    1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L, 1e32L, 1e33L,
    1e34L, 1e35L, 1e36L, 1e37L, 1e38L, 1e39L, 1e40L, 1e41L, 1e42L, 1e43L, 1e44L, 1e45L, 1e46L,
    1e47L, 1e48L, 1e49L, 1e50L, 1e51L, 1e52L, 1e53L, 1e54L, 1e55L, 1e56L, 1e57L, 1e58L, 1e59L,
    1e60L};

// The seven-digit figure k and its scale (magnitude shown = k x 10^scale,
// before trailing zeros go) of a positive finite x, from its sixteen
// correctly rounded digits.  This is the exact way; it is slower.
void seven_digits_exactly(double x, std::uint32_t& k, int& scale) {
    // d.ddddddddddddddde[+-]xx: the sixteen digits of x, exactly rounded.
    char sixteen[32];
    const char* sixteen_end =
        std::to_chars(sixteen, sixteen + sizeof sixteen, x, std::chars_format::scientific, 15).ptr;
    k = static_cast<std::uint32_t>(sixteen[0] - '0');
    for (int i = 2; i <= 7; ++i) k = k * 10 + static_cast<std::uint32_t>(sixteen[i] - '0');
    if (sixteen[8] >= '5') ++k;  // half up on the eighth digit: 1234566.5 shows 1234567

    const char* exponent_text = sixteen + 18;  // behind the 'e'
    int first_power = 0;
    std::from_chars(exponent_text + (*exponent_text == '+' ? 1 : 0), sixteen_end, first_power);
    scale = first_power - 6;
}

// The same by one wide product x * 10^(7-p), which is within about 10^-12 of
// the true figure; a figure whose fraction lies near one half, where the
// sixteen-digit rounding could decide the seventh digit, goes the exact way.
void seven_digits(double x, std::uint32_t& k, int& scale) {
    int binary_exponent = 0;
    std::frexp(x, &binary_exponent);
    // A first guess at p, the number of digits before the point; corrected below.
    int p = static_cast<int>(std::floor((binary_exponent - 1) * 0.30102999566398120)) + 1;
    long double figure = 0;
    for (int tries = 0; tries < 3; ++tries) {
        figure = static_cast<long double>(x) * powers_of_ten[7 - p - least_power];
        if (figure >= 1e7L) ++p;
        else if (figure < 1e6L) --p;
        else break;
    }
    if (figure < 1e6L || figure >= 1e7L) {
        seven_digits_exactly(x, k, scale);
        return;
    }
    // The figure in units of 2^-32 (below 2^56, so held exactly before the
    // rounding to a whole number, which costs at most one unit).
    const auto units = static_cast<std::uint64_t>(std::llrint(figure * 4294967296.0L));
    const std::uint32_t fraction = static_cast<std::uint32_t>(units);
    constexpr std::uint32_t half = 0x80000000u, near_half = 1u << 14;  // 2^14 units: ~4e-6
    if (fraction > half - near_half && fraction < half + near_half) {
        seven_digits_exactly(x, k, scale);
        return;
    }
    k = static_cast<std::uint32_t>(units >> 32) + (fraction > half ? 1 : 0);
    scale = p - 7;
}

// Append the decimal digits of a nonzero value below 10^7, no leading zeros.
void append_digits(Text& out, std::uint32_t digits) {
    char buffer[8];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, digits).ptr;
    out.append(buffer, end);
}

}  // namespace

// The sign and figure of a single, e.g. " 2.5", "-.001", " 1.234568E+07".
Text number_text(float value) {
    if (value == 0.0f) return " 0";  // either zero, no minus sign

    Text out;
    out.reserve(13);
    out.push_back(std::signbit(value) ? '-' : ' ');
    const double x = std::fabs(static_cast<double>(value));

    std::uint32_t k = 0;
    int scale = 0;  // magnitude shown = k x 10^scale
    seven_digits(x, k, scale);
    if (k == ten_to_the_7) {
        k = ten_to_the_6;
        ++scale;
    }
    int n = 7;
    while (k % 10 == 0) {
        k /= 10;
        ++scale;
        --n;
    }

    const int before_point = n + scale;  // q: digits standing before the point
    if (scale >= -7 && before_point <= 7) {
        if (before_point <= 0) {
            out.push_back('.');
            out.append(static_cast<std::size_t>(-before_point), '0');
            append_digits(out, k);
        } else if (before_point < n) {
            char digits[8];
            std::to_chars(digits, digits + sizeof digits, k);
            out.append(digits, static_cast<std::size_t>(before_point));
            out.push_back('.');
            out.append(digits + before_point, static_cast<std::size_t>(n - before_point));
        } else {
            append_digits(out, k);
            out.append(static_cast<std::size_t>(before_point - n), '0');
        }
        return out;
    }

    // Exponent form: d[.dddddd]E[+-]kk, the power of the first digit in two digits.
    char digits[8];
    std::to_chars(digits, digits + sizeof digits, k);
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    const int first_power = before_point - 1;
    const int magnitude = first_power < 0 ? -first_power : first_power;
    out.push_back('E');
    out.push_back(first_power < 0 ? '-' : '+');
    out.push_back(static_cast<char>('0' + magnitude / 10));
    out.push_back(static_cast<char>('0' + magnitude % 10));
    return out;
}

// Write a number's item (its text and one end blank) at the cursor as one
// item; the item holds no control byte, so put_text places and writes it.
void put_number(TextScreen& s, float value, bool end_line) {
    Text item = number_text(value);
    item.push_back(' ');
    put_text(s, item, end_line);
}

// Write a number's item on the run's screen and show it.
void put_number(float value, bool end_line) {
    put_number(console().screen, value, end_line);
    present();
}
