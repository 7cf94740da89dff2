// The numeric rules, the generator and the clock.
//
// Wide intermediates are `Wide`: a 64-bit significand, rounding to nearest
// with ties to even, the same on every CPU.  A store to single rounds once
// from the wide value, so no double rounding arises.
#include "console/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <time.h>

#include "console/console.h"
#include "console/lifecycle.h"

Wide checked(Wide x, Here where) {
    if (!x.is_finite()) fatal_error_at(error_overflow, where);
    return x;
}

float store_single(Wide x, Here where) {
    if (x.is_nan()) fatal_error_at(error_overflow, where);
    float f = x.to_float();
    if (std::isinf(f)) fatal_error_at(error_overflow, where);
    return f;
}

Wide wide_add(Wide a, Wide b, Here where) { return checked(a + b, where); }

Wide wide_mul(Wide a, Wide b, Here where) { return checked(a * b, where); }

Wide wide_div(Wide a, Wide b, Here where) {
    if (b == 0) fatal_error_at(error_division_by_zero, where);
    return checked(a / b, where);
}

Wide floor_number(Wide x) { return floor_wide(x); }

int round_to_integer(Wide x, Here where) {
    if (!(x >= Wide(-32768.5) && x <= Wide(32767.5))) fatal_error_at(error_overflow, where);
    Wide r = nearest_whole(x);
    if (r < Wide(-32768) || r > Wide(32767)) fatal_error_at(error_overflow, where);
    return static_cast<int>(whole_to_integer(r));
}

float random_next(std::uint32_t& state) {
    state = (state * 16598013u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(state) / 16777216.0f;
}

// Only bits 32..63 of the double pattern reach the state: their two halves
// XORed into bits 8..23; the low byte stays as it was.
void random_seed(std::uint32_t& state, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint32_t a = (bits >> 32) & 0xFFFF;
    std::uint32_t b = (bits >> 48) & 0xFFFF;
    std::uint32_t w = a ^ b;
    state = (w << 8) | (state & 0xFF);
}

float random_next() { return random_next(console().random_state); }

void random_seed(double value) { random_seed(console().random_state, value); }

float clock_value(int hours, int minutes, int seconds, int hundredths) {
    long n = ((hours * 60L + minutes) * 60L + seconds) * 100L + hundredths;
    return (Wide(n) / Wide(100)).to_float();
}

float clock_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return clock_value(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                       static_cast<int>(now.tv_nsec / 10'000'000));
}
