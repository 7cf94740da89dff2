// Fuzzing number_from_text: on an exactly sized heap copy of the input (so
// that any read past the text is caught), the value or the fatal error must
// match a slow reference that rebuilds the decimal text with the dropped
// digits as zeros and hands it to strtod, and never be NaN or infinity.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console/errors.h"
#include "console/number_reading.h"

namespace {

// A reading: the value, or the error number it ends with.
struct Reading {
    // Meaningful only while error is 0; on an error the comparison ignores it.
    double value = 0;
    int error = 0;
};

// '\r' is left out: "\r&H10" therefore goes to the decimal reader, which drops the '\r' and meets
// '&' as a mark with no digits before it, error 13.
bool skipped_first(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool ignored(char c) { return skipped_first(c) || c == '\r'; }
bool decimal_digit(char c) { return c >= '0' && c <= '9'; }

// Does a text of decimal digits (no sign) name a whole number in [low, high]?
bool whole_in(const std::string& digits, bool negative, long long low, long long high) {
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return true;  // zero
    // Keeps std::stoll from overflowing; the widest range asked for has 10 digits.
    if (digits.size() - first > 12) return false;
    long long v = std::stoll(digits.substr(first));
    if (negative) v = -v;
    return v >= low && v <= high;
}

Reading reference_decimal(std::string_view text, std::size_t start) {
    // The window is cut before blanks are removed, so blanks inside the number use up its 255
    // characters.
    const std::string_view window = text.substr(start, 255);
    // The characters that count, with blanks taken out.
    std::string kept;
    for (char c : window) {
        if (!ignored(c)) kept.push_back(c);
    }
    std::size_t i = 0;
    // Past the end this yields '\0', which is no digit, sign, point or letter, so every scan below
    // stops there.
    auto at = [&](std::size_t k) { return k < kept.size() ? kept[k] : '\0'; };

    bool negative = false;
    if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
    std::string whole, fraction;
    bool point = false;
    while (true) {
        char c = at(i);
        if (decimal_digit(c)) {
            (point ? fraction : whole).push_back(c);
            ++i;
        } else if (c == '.') {
            ++i;
            // The second point is consumed too, so what follows it is still tried as exponent or
            // mark: "1.2.E5" reads as 1.2E5.
            if (point) break;
            point = true;
        } else {
            break;
        }
    }
    bool exponent_mark = false;
    // The leading 0 keeps a bare "1E" valid for strtod, as "e+0".
    std::string exponent = "0";
    char exponent_sign = '+';
    if (char c = at(i); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        exponent_mark = true;
        ++i;
        if (at(i) == '+' || at(i) == '-') exponent_sign = at(i++);
        while (decimal_digit(at(i))) exponent.push_back(at(i++));
    }
    char mark = '\0';
    if (i < kept.size()) mark = kept[i];
    else if (start + window.size() < text.size()) mark = text[start + window.size()];

    // Digits after the 18th significant one become zeros.
    std::string all = whole + fraction;
    // Counting starts at the first nonzero digit and runs across the point. Overwriting with '0'
    // keeps the length, so the split at whole.size() still holds: 1234567890123456789 becomes
    // 1234567890123456780, cut and not rounded.
    int significant = 0;
    for (char& c : all) {
        if (significant > 0 || c != '0') {
            if (++significant > 18) c = '0';
        }
    }
    whole = all.substr(0, whole.size());
    fraction = all.substr(whole.size());

    const bool has_digit = !all.empty();
    const bool written_whole = has_digit && !point && !exponent_mark;
    // A point or exponent fails the mark even when the value is whole: "1.%" gives 13, as does
    // "32768%", while "-32768%" passes.
    if (mark == '%' && !(written_whole && whole_in(whole, negative, -32768, 32767))) return {0, 13};
    if (mark == '&' &&
        !(written_whole && whole_in(whole, negative, -2147483648LL, 2147483647LL)))
        return {0, 13};

    // Returns positive zero even for "-0"; the final comparison is bitwise and would tell the two
    // apart.
    if (significant == 0) return {0.0, 0};
    const std::string decimal = (negative ? "-" : "") + (whole.empty() ? "0" : whole) + "." +
                                fraction + "e" + exponent_sign + exponent;
    errno = 0;
    const double v = std::strtod(decimal.c_str(), nullptr);
    if (std::isinf(v)) return {0, 6};
    return {v, 0};
}

// `start` is the '&'. With neither H nor O after it the digits are octal, so "&17" is 15. Blanks
// are not dropped here: one ends the digits.
Reading reference_prefixed(std::string_view text, std::size_t start) {
    std::size_t i = start + 1;
    unsigned base = 8;
    if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) base = 16, ++i;
    else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) ++i;
    const std::size_t end = std::min(text.size(), i + 255);
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t u = 0;
    bool any = false, spilled = false;
    while (i < end) {
        const char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else break;
        if (d >= base) break;
        ++i;
        any = true;
        // u keeps the digits that fitted, and the digit that spilled is already consumed. Without
        // a mark this is no error: "&H100000000" reads as &H10000000.
        if (u * base + d > 0xFFFFFFFFull) {
            spilled = true;
            break;
        }
        u = u * base + d;
    }
    const char mark = i < text.size() ? text[i] : '\0';
    const std::uint32_t w = static_cast<std::uint32_t>(negative ? (0x100000000ull - u) : u);
    // Up to 16 bits wrap as a 16-bit integer unless marked '&': "&HFFFF" is -1, "&HFFFF&" is
    // 65535.
    long long value = (w <= 0xFFFF && mark != '&') ? static_cast<long long>(static_cast<std::int16_t>(w))
                                                   : static_cast<long long>(static_cast<std::int32_t>(w));
    if (mark == '%' && !(any && !spilled && value >= -32768 && value <= 32767)) return {0, 13};
    // '&' tests the digits before wrapping, so "&HFFFFFFFF&" gives 13 although "&HFFFFFFFF" is -1.
    const long long signed_digits = negative ? -static_cast<long long>(u) : static_cast<long long>(u);
    if (mark == '&' && !(any && !spilled && signed_digits >= -2147483648LL && signed_digits <= 2147483647LL))
        return {0, 13};
    return {static_cast<double>(value), 0};
}

Reading reference_reading(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && skipped_first(text[start])) ++start;
    if (start < text.size() && text[start] == '&') return reference_prefixed(text, start);
    return reference_decimal(text, start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 32767) return 0;
    // Empty input still allocates one byte, but the view over it has length 0.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    std::memcpy(copy.get(), data, size);
    const std::string_view text(copy.get(), size);

    Reading got;
    try {
        got.value = number_from_text(text);
    } catch (const ProgramEnding& e) {
        got.error = e.error_number;
    }
    const Reading want = reference_reading(text);
    if (got.error == 0 && !std::isfinite(got.value)) {
        std::fprintf(stderr, "not finite: %g\n", got.value);
        std::abort();
    }
    // Comparing bytes catches a difference in the last bit or in the sign of zero.
    if (got.error != want.error ||
        (got.error == 0 && std::memcmp(&got.value, &want.value, sizeof got.value) != 0)) {
        // The copy has no terminator, so the precision bounds the print; a zero byte in the input
        // ends it early.
        std::fprintf(stderr, "mismatch on \"%.*s\": got %.17g error %d, reference %.17g error %d\n",
                     static_cast<int>(size), copy.get(), got.value, got.error, want.value, want.error);
        std::abort();
    }
    return 0;
}
