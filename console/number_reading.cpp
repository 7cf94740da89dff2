// Text to numbers.  A text is read from the left, never past its end: leading
// blanks, then either a decimal number (blanks ignored anywhere, at most 18
// significant digits, an exponent of any length, correctly rounded to the
// nearest double) or a prefixed number (&H hexadecimal, &O or & octal, in a
// 16- or 32-bit reading), then one optional type mark (! # % &).
//
// Positions are byte offsets into the text.  The number proper is read from
// a window of at most 255 bytes; the type mark is the byte right after the
// part read, which may stand just past the window.
#include "console/number_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fast_float/fast_float.h>

#include "console/errors.h"

namespace {

constexpr std::size_t read_limit = 255;
constexpr int max_taken_digits = 18;
// Exponent digits beyond this only push further past the double range; the
// accumulator stops growing there so that no exponent text can overflow it.
constexpr int exponent_ceiling = 1'000'000;

// The 16- and 32-bit ranges the type marks % and & demand.
constexpr std::int64_t short_low = -32768, short_high = 32767;
constexpr std::int64_t long_low = -2147483648LL, long_high = 2147483647LL;

bool is_leading_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Blanks a decimal number ignores wherever they stand.
bool is_decimal_blank(char c) { return is_leading_blank(c) || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The digit value of c in the base, or -1 when c is no digit of it.
int digit_in_base(char c, int base) {
    int d = -1;
    if (is_digit(c)) d = c - '0';
    else if (upper(c) >= 'A' && upper(c) <= 'F') d = upper(c) - 'A' + 10;
    return d < base ? d : -1;
}

// The byte looked at as type mark, 0 at the end of the text (0 is no mark).
char mark_at(std::string_view text, std::size_t at) { return at < text.size() ? text[at] : 0; }

// Check a type mark against the whole number it follows, if it was written
// as one: % wants a 16-bit whole number, & a 32-bit one; ! and # pass.
void check_type_mark(char mark, bool written_whole, std::int64_t whole,
                     const Here& where) {
    if (mark == '%' && !(written_whole && whole >= short_low && whole <= short_high))
        raise_error(error_type_mismatch, where);
    if (mark == '&' && !(written_whole && whole >= long_low && whole <= long_high))
        raise_error(error_type_mismatch, where);
}

// The double nearest to digits x 10^power (digits nonzero, at most 18 of
// them, count_of_digits of them), ties to even; fatal "Overflow" from
// 2^1024 - 2^970 on, which is exactly where rounding reaches infinity.
double nearest_double(std::uint64_t digits, int count_of_digits, int power,
                      const Here& where) {
    // Up to 2^53 the digits are exact, and so is 10^power up to 10^22: one
    // division or product in double arithmetic (never the wide format, which
    // would round twice) then gives the nearest double.
    constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits <= (std::uint64_t{1} << 53) && power >= -22 && power <= 22) {
        const double exact = static_cast<double>(digits);
        return power < 0 ? exact / exact_powers[-power] : exact * exact_powers[power];
    }

    // digits x 10^power lies in [10^(order-1), 10^order).
    const int order = count_of_digits + power;
    if (order > 310) raise_error(error_overflow, where);
    if (order < -324) return 0.0;  // below 10^-324, under half the least subnormal

    // The nearest double straight from the digits and the power, as
    // fast_float's own parser computes it; a negative power of two says the
    // product lies too near a halfway point to tell, and the text is read
    // the long way.
    using Format = fast_float::binary_format<double>;
    const fast_float::adjusted_mantissa am = fast_float::compute_float<Format>(power, digits);
    if (am.power2 == Format::infinite_power()) raise_error(error_overflow, where);
    if (am.power2 >= 0) {
        double value = 0.0;
        fast_float::to_float(false, am, value);
        return value;
    }

    // At most 18 digits, the mark, and an exponent of at most 8 characters.
    char buffer[32];
    char* end = std::to_chars(buffer, buffer + 20, digits).ptr;
    *end++ = 'e';
    end = std::to_chars(end, buffer + sizeof buffer, power).ptr;
    double value = 0.0;
    const auto result = fast_float::from_chars(buffer, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        if (order > 0) raise_error(error_overflow, where);
        return 0.0;
    }
    if (std::isinf(value)) raise_error(error_overflow, where);
    return value;
}

// A decimal number from `start` on, with its type mark.
double read_decimal(std::string_view text, std::size_t start, const Here& where) {
    const std::size_t end = std::min(text.size(), start + read_limit);
    std::size_t at = start;
    auto skip_blanks = [&] {
        while (at < end && is_decimal_blank(text[at])) ++at;
    };
    auto next = [&]() -> char {
        skip_blanks();
        return at < end ? text[at] : 0;
    };

    bool negative = false;
    if (char c = next(); c == '+' || c == '-') {
        negative = c == '-';
        ++at;
    }

    // digits x 10^shift is the number read so far, without its exponent.
    std::uint64_t digits = 0;
    int taken = 0;
    int shift = 0;
    bool any_digit = false;
    bool point = false;
    for (char c = next(); is_digit(c) || c == '.'; c = next()) {
        ++at;
        if (c == '.') {
            if (point) break;  // a second point is taken and ends the run: ..% is a mismatch
            point = true;
            continue;
        }
        any_digit = true;
        const int d = c - '0';
        if (digits == 0 && d == 0) {
            if (point) --shift;  // a zero before the first significant digit
        } else if (taken < max_taken_digits) {
            digits = digits * 10 + static_cast<std::uint64_t>(d);
            ++taken;
            if (point) --shift;
            // The usual case, a run of significant digits without blanks, in one tight loop.
            const std::size_t run_start = at;
            while (at < end && taken < max_taken_digits && is_digit(text[at])) {
                digits = digits * 10 + static_cast<std::uint64_t>(text[at] - '0');
                ++taken;
                ++at;
            }
            if (point) shift -= static_cast<int>(at - run_start);
        } else if (!point) {
            ++shift;  // dropped, but it still stands before the point
        }
    }

    bool exponent_mark = false;
    int exponent = 0;
    if (char c = upper(next()); c == 'E' || c == 'D') {
        exponent_mark = true;
        ++at;
        bool exponent_negative = false;
        if (char s = next(); s == '+' || s == '-') {
            exponent_negative = s == '-';
            ++at;
        }
        for (char e = next(); is_digit(e); e = next()) {
            ++at;
            if (exponent < exponent_ceiling) exponent = exponent * 10 + (e - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }

    skip_blanks();
    const char mark = mark_at(text, at);
    // Without point and exponent, and below 10^18, the digits are the whole number.
    const bool written_whole = any_digit && !point && !exponent_mark && shift == 0;
    const std::int64_t whole = negative ? -static_cast<std::int64_t>(digits)
                                        : static_cast<std::int64_t>(digits);
    check_type_mark(mark, written_whole, whole, where);

    if (digits == 0) return 0.0;  // a positive zero whatever the sign
    const double magnitude = nearest_double(digits, taken, exponent + shift, where);
    return negative ? -magnitude : magnitude;
}

// A prefixed number, `start` at its "&", with its type mark.
double read_prefixed(std::string_view text, std::size_t start, const Here& where) {
    std::size_t at = start + 1;
    int base = 8;
    if (char c = upper(mark_at(text, at)); c == 'H' || c == 'O') {
        base = c == 'H' ? 16 : 8;
        ++at;
    }
    const std::size_t end = std::min(text.size(), at + read_limit);

    bool negative = false;
    if (at < end && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }

    // A digit that would carry the value past 32 bits ends the run: it is
    // consumed, the value stays what the digits before it made, and no type
    // mark % or & accepts the number.
    std::uint32_t unsigned_value = 0;
    bool any_digit = false;
    bool too_long = false;
    while (at < end) {
        const int d = digit_in_base(text[at], base);
        if (d < 0) break;
        ++at;
        any_digit = true;
        const auto b = static_cast<std::uint32_t>(base);
        if (unsigned_value > (std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(d)) / b) {
            too_long = true;
            break;
        }
        unsigned_value = unsigned_value * b + static_cast<std::uint32_t>(d);
    }

    const char mark = mark_at(text, at);
    const std::uint32_t w = negative ? 0u - unsigned_value : unsigned_value;
    const std::int64_t value = (w < 65536 && mark != '&')
                                   ? static_cast<std::int64_t>(static_cast<std::int16_t>(w))
                                   : static_cast<std::int64_t>(static_cast<std::int32_t>(w));
    // % judges the reading above; & the sign applied to the digits' unsigned value.
    const bool written_whole = any_digit && !too_long;
    const std::int64_t whole = mark == '&' ? (negative ? -static_cast<std::int64_t>(unsigned_value)
                                                       : static_cast<std::int64_t>(unsigned_value))
                                           : value;
    check_type_mark(mark, written_whole, whole, where);
    return static_cast<double>(value);
}

}  // namespace

// The numeric value of a typed text; 0 when it holds no number.
double number_from_text(std::string_view text, Here where) {
    std::size_t start = 0;
    while (start < text.size() && is_leading_blank(text[start])) ++start;
    if (start < text.size() && text[start] == '&') return read_prefixed(text, start, where);
    return read_decimal(text, start, where);
}
