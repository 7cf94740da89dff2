// The numeric rules, the generator and the clock.
//
// Wide intermediates are long double: on x86-64 the 80-bit extended format
// with a 64-bit significand, rounding to nearest with ties to even (the x87
// default precision control on this platform is extended).  A store to
// single rounds once from the wide value, so no double rounding arises.
#include "console/numeric.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "console/console.h"

Wide checked(Wide x, Here where) {
    if (!std::isfinite(x)) raise_error(error_overflow, where);
    return x;
}

float store_single(Wide x, Here where) {
    if (std::isnan(x)) raise_error(error_overflow, where);
    float f = static_cast<float>(x);
    if (std::isinf(f)) raise_error(error_overflow, where);
    return f;
}

Wide wide_add(Wide a, Wide b, Here where) { return checked(a + b, where); }

Wide wide_mul(Wide a, Wide b, Here where) { return checked(a * b, where); }

Wide wide_div(Wide a, Wide b, Here where) {
    if (b == 0) raise_error(error_division_by_zero, where);
    return checked(a / b, where);
}

Wide floor_number(Wide x) { return std::floor(x); }

int round_to_integer(Wide x, Here where) {
    if (!(x >= -32768.5L && x <= 32767.5L)) raise_error(error_overflow, where);
    Wide r = std::nearbyint(x);  // the rounding mode is to nearest, ties to even
    if (r < -32768 || r > 32767) raise_error(error_overflow, where);
    return static_cast<int>(r);
}

void numeric_prepare() { std::fesetround(FE_TONEAREST); }

float random_next(std::uint32_t& state) {
    state = (state * 16598013u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(state) / 16777216.0f;
}

// Only bits 32..63 of the double pattern reach the state: their two halves
// XORed into bits 8..23; the low byte stays as it was.
void random_seed(std::uint32_t& state, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    auto a = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);
    auto b = static_cast<std::uint32_t>((bits >> 48) & 0xFFFF);
    std::uint32_t w = a ^ b;
    state = (w << 8) | (state & 0xFF);
}

float random_next() { return random_next(console().random_state); }

void random_seed(double value) { random_seed(console().random_state, value); }

float clock_value(int hours, int minutes, int seconds, int hundredths) {
    long n = ((hours * 60L + minutes) * 60L + seconds) * 100L + hundredths;
    Wide v = static_cast<Wide>(n) / 100.0L;
    return static_cast<float>(v);
}

float clock_seconds() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    return clock_value(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                       static_cast<int>(tv.tv_usec / 10000));
}
