// Numbers to text.  A single is shown with at most seven significant digits:
// its first sixteen digits, correctly rounded, are cut to seven with the
// eighth digit rounding half up, trailing zeros go, and the digit string s
// with its scale e (magnitude shown = s x 10^e) is written in fixed form when
// it fits seven places either side of the point, in exponent form otherwise.
#include "console/number_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "console/wide.h"

namespace {

__extension__ using Uint128 = unsigned __int128;

// Up to 17 significant decimal digits of an exact value as they come, and
// whether any nonzero digit follows them.
struct DigitRun {
    char digits[17];
    int count = 0;
    bool more = false;

    void add(int d) {
        if (count == 0 && d == 0) return;  // leading zeros are no significant digits
        if (count < 17) digits[count++] = static_cast<char>('0' + d);
        else if (d != 0) more = true;
    }
};

// The fraction f / 2^bits (bits up to 149) in three 64-bit limbs, least first.
struct Fraction {
    std::uint64_t limb[4] = {0, 0, 0, 0};
    int bits = 0;

    bool is_zero() const { return (limb[0] | limb[1] | limb[2]) == 0; }
    // Multiply by ten and take the digit that moves before the point.
    int next_digit() {
        std::uint64_t carry = 0;
        for (int i = 0; i < 3; ++i) {
            const Uint128 t = Uint128{limb[i]} * 10 + carry;
            limb[i] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        limb[3] = carry;
        const int at = bits / 64, shift = bits % 64;
        std::uint64_t above = limb[at] >> shift;
        if (shift != 0) above |= limb[at + 1] << (64 - shift);
        limb[at] &= (std::uint64_t{1} << shift) - 1;
        for (int i = at + 1; i < 4; ++i) limb[i] = 0;
        return static_cast<int>(above);
    }
};

}  // namespace

SixteenDigits sixteen_digits(float x) {
    // x = m x 2^e with a whole m below 2^24.
    int e = 0;
    const float fraction = std::frexp(x, &e);
    auto m = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
    e -= 24;
    if (e < -149) {  // subnormal: frexp normalizes, the pattern does not
        m >>= -149 - e;
        e = -149;
    }

    DigitRun run;
    int first_power = -1;  // the power of ten of the first significant digit
    if (e >= 0) {
        Uint128 whole = Uint128{m} << e;
        char reversed[40];
        int n = 0;
        for (; whole != 0; whole /= 10) reversed[n++] = static_cast<char>(whole % 10);
        for (int i = n - 1; i >= 0; --i) run.add(reversed[i]);
        first_power = n - 1;
    } else {
        const int bits = -e;
        std::uint32_t whole = bits < 32 ? m >> bits : 0;
        Fraction f;
        f.bits = bits;
        f.limb[0] = bits < 32 ? m & ((std::uint32_t{1} << bits) - 1) : m;
        char reversed[10];
        int n = 0;
        for (; whole != 0; whole /= 10) reversed[n++] = static_cast<char>(whole % 10);
        for (int i = n - 1; i >= 0; --i) run.add(reversed[i]);
        first_power = n - 1;
        while (run.count < 17 && !f.is_zero()) {
            const int d = f.next_digit();
            if (run.count == 0 && d == 0) --first_power;
            run.add(d);
        }
        if (!f.is_zero()) run.more = true;
    }
    for (int i = run.count; i < 17; ++i) run.digits[i] = '0';

    // Sixteen digits, the seventeenth and what follows rounding to nearest, ties to even.
    SixteenDigits out;
    for (int i = 0; i < 16; ++i) out.digits[i] = run.digits[i];
    const int seventeenth = run.digits[16] - '0';
    const bool odd = (out.digits[15] - '0') % 2 == 1;
    if (seventeenth > 5 || (seventeenth == 5 && (run.more || odd))) {
        int i = 15;
        while (i >= 0 && out.digits[i] == '9') out.digits[i--] = '0';
        if (i >= 0) {
            ++out.digits[i];
        } else {
            out.digits[0] = '1';
            ++first_power;
        }
    }
    out.first_power = first_power;
    return out;
}

namespace {

// Powers of ten that fit the seven-digit arithmetic.
constexpr std::uint32_t ten_to_the_7 = 10'000'000;
constexpr std::uint32_t ten_to_the_6 = 1'000'000;

// 10^t for t = -40..60 in the wide format: exact up to 10^27, within a few
// units of the last place beyond; the fast path below needs no more.
constexpr int least_power = -40, greatest_power = 60;
const Wide& power_of_ten(int t) {
    static const auto table = [] {
        std::array<Wide, greatest_power - least_power + 1> powers{};
        powers[-least_power] = Wide(1);
        for (int i = 1; i <= greatest_power; ++i)
            powers[static_cast<std::size_t>(i - least_power)] =
                powers[static_cast<std::size_t>(i - 1 - least_power)] * Wide(10);
        for (int i = 1; i <= -least_power; ++i)
            powers[static_cast<std::size_t>(-i - least_power)] =
                Wide(1) / powers[static_cast<std::size_t>(i - least_power)];
        return powers;
    }();
    return table[static_cast<std::size_t>(t - least_power)];
}

// The seven-digit figure k and its scale (magnitude shown = k x 10^scale,
// before trailing zeros go) of a positive finite x, from its sixteen
// correctly rounded digits.  This is the exact way; it is slower.
void seven_digits_exactly(float x, std::uint32_t& k, int& scale) {
    const SixteenDigits sixteen = sixteen_digits(x);
    k = 0;
    for (int i = 0; i < 7; ++i) k = k * 10 + static_cast<std::uint32_t>(sixteen.digits[i] - '0');
    if (sixteen.digits[7] >= '5') ++k;  // half up on the eighth digit: 1234566.5 shows 1234567
    scale = sixteen.first_power - 6;
}

// The same from the product of x's 24-bit significand and the wide 10^(7-p),
// exact in 128 bits and cut to units of 2^-32 (below 2^56, one unit of
// error at most, with the power's own few units of 2^-64 relative): within
// about 10^-12 of the true figure.  A figure whose fraction lies near one
// half, where the sixteen-digit rounding could decide the seventh digit,
// goes the exact way.
void seven_digits(float x, std::uint32_t& k, int& scale) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const std::uint32_t field = bits >> 23;
    const std::uint32_t m = (bits & 0x7FFFFFu) | (field != 0 ? 0x800000u : 0u);
    const int e = field != 0 ? static_cast<int>(field) - 150 : -149;  // x = m x 2^e
    const int binary_exponent = e + static_cast<int>(std::bit_width(m));  // x < 2^binary_exponent
    // A first guess at p, the number of digits before the point; corrected below.
    int p = static_cast<int>(std::floor((binary_exponent - 1) * 0.30102999566398120)) + 1;
    constexpr std::uint64_t million = 1'000'000, ten_million = 10'000'000;
    std::uint64_t units = 0;
    for (int tries = 0;; ++tries) {
        if (tries == 3 || 7 - p < least_power || 7 - p > greatest_power) {
            seven_digits_exactly(x, k, scale);
            return;
        }
        const Wide& power = power_of_ten(7 - p);
        const Uint128 product = Uint128{m} * power.significand();  // figure = product x 2^(e + exp - 63)
        const int shift = 63 - 32 - e - power.exponent();           // to units of 2^-32
        if (shift <= 0 || shift >= 128) {
            seven_digits_exactly(x, k, scale);
            return;
        }
        const Uint128 scaled = product >> shift;
        const std::uint64_t whole = static_cast<std::uint64_t>(scaled >> 32);
        if (scaled >> 64 != 0 || whole >= ten_million) ++p;
        else if (whole < million) --p;
        else {
            units = static_cast<std::uint64_t>(scaled);
            break;
        }
    }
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
    const float x = std::fabs(value);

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
