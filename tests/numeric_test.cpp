// The generator, its seeding, the clock value and the numeric rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "console/lifecycle.h"
#include "console/numeric.h"

namespace {

// Returns 0 when op finishes without a ProgramEnding, so 0 stands for success. Op is a plain
// function pointer, so the lambdas passed here cannot capture.
int error_of(void (*op)()) {
    try {
        op();
    } catch (const ProgramEnding& e) {
        return e.error_number;
    }
    return 0;
}

// For r from 0 up to but not including 1 this gives 200 to 599: 0 gives 200, and 0.87043 gives
// 348.17, floored to 348, so 548.
int spin_target(float r) {
    return static_cast<int>(whole_to_integer(floor_number(Wide(r) * 400) + 200));
}

}  // namespace

TEST(Generator, FirstValuesFromTheStartState) {
    std::uint32_t state = 0x050000;
    // The draw is the new 24-bit state over 2^24. Both fit a single exactly, so exact equality
    // holds.
    EXPECT_EQ(random_next(state), 11837123.0f / 16777216.0f);
    EXPECT_EQ(random_next(state), 8949370.0f / 16777216.0f);
    EXPECT_EQ(random_next(state), 9722709.0f / 16777216.0f);
    EXPECT_DOUBLE_EQ(9722709.0 / 16777216.0, 0.5795186161994934);
}

// The upper and lower 16 bits of the seed's high word are XORed into bits 8 to 23 of the state.
// For 45296.25 the high word is 0x40E61E08, and 0x40E6 XOR 0x1E08 is 0x5EEE, hence 0x5EEE00.
TEST(Generator, SeedingTakesBits32To63) {
    struct Case {
        double seed;
        std::uint32_t state_after_seed;
        std::uint32_t next_state;
        int target;
    } cases[] = {
        {0.0, 0x000000, 12820163, 505},
        {1.0, 0x3FF000, 0xC3CEC3, 505},
        {45296.25, 0x5EEE00, 0xDED4C3, 548},
    };
    for (const Case& c : cases) {
        std::uint32_t state = 0x050000;
        random_seed(state, c.seed);
        EXPECT_EQ(state, c.state_after_seed) << c.seed;
        float r = random_next(state);
        EXPECT_EQ(state, c.next_state);
        EXPECT_EQ(spin_target(r), c.target);
    }
    // The low byte is kept: seeding again after a draw keeps the draw's low byte.
    std::uint32_t state = 0x050000;
    random_seed(state, 7.0);
    random_next(state);
    // The draw makes the low byte 0xC3, so a seeding that cleared it would fail the last check.
    std::uint32_t low = state & 0xFF;
    random_seed(state, 7.0);
    EXPECT_EQ(state & 0xFF, low);
}

TEST(Generator, FullPeriodGivesEveryTargetEqually) {
    std::uint32_t state = 0;
    int counts[600] = {};
    for (std::uint32_t i = 0; i < (1u << 24); ++i) ++counts[spin_target(random_next(state))];
    EXPECT_EQ(state, 0u);  // full period
    for (int t = 200; t < 600; ++t) {
        // 2^24 / 400 is 41943.04, so 16 targets come up 41944 times and the others 41943.
        EXPECT_GE(counts[t], 41943) << t;
        EXPECT_LE(counts[t], 41944) << t;
    }
}

TEST(Clock, HundredthsDividedInTheWideFormatAndStored) {
    EXPECT_EQ(clock_value(0, 0, 0, 0), 0.0f);
    EXPECT_EQ(clock_value(13, 45, 30, 25), 49530.25f);
    // 8639999 hundredths make 86399.99. Singles here are 1/128 apart, and the nearest is
    // 86399.9921875.
    EXPECT_EQ(clock_value(23, 59, 59, 99), 86399.9921875f);
    EXPECT_EQ(clock_value(12, 34, 56, 25), 45296.25f);
}

TEST(Stores, RoundToSingleAndOverflow) {
    EXPECT_EQ(store_single(Wide(3.4E38) * 1), 3.4E38f);
    EXPECT_EQ(store_single(static_cast<Wide>(FLT_MAX)), FLT_MAX);
    // Just under the rounding boundary 2^128 - 2^103 still rounds to the largest single.
    Wide boundary = Wide(0x1p128) - Wide(0x1p103);
    // Taking off 2^70 needs the wide significand; a double this large would round it away.
    EXPECT_EQ(store_single(boundary - Wide(0x1p70)), FLT_MAX);
    // The boundary is halfway between FLT_MAX and 2^128, and the tie goes to the even 2^128, which
    // no single holds.
    EXPECT_EQ(error_of([] { store_single(Wide(0x1p128) - Wide(0x1p103)); }),
              error_overflow);
    EXPECT_EQ(error_of([] { store_single(Wide(1E37) * 45); }), error_overflow);
    EXPECT_EQ(error_of([] { store_single(Wide(-1E39)); }), error_overflow);
    // Ties to even: 2^24 + 1 lies halfway between two singles.
    EXPECT_EQ(store_single(Wide(16777217.0)), 16777216.0f);
    // Halfway between 16777218 and 16777220; the latter has the even significand.
    EXPECT_EQ(store_single(Wide(16777219.0)), 16777220.0f);
    // Too small: subnormal or zero, silently.
    EXPECT_EQ(store_single(Wide(1E-40)), 1E-40f);
    EXPECT_EQ(store_single(Wide(1E-50)), 0.0f);
}

TEST(Stores, WideFailures) {
    EXPECT_EQ(error_of([] { wide_div(1, 0); }), error_division_by_zero);
    EXPECT_EQ(error_of([] { wide_mul(Wide::from_parts(false, ~std::uint64_t{0}, 16383), 2); }), error_overflow);
    EXPECT_EQ(error_of([] { checked(Wide::not_a_number()); }), error_overflow);
}

TEST(WholeNumbers, FloorAndRound) {
    EXPECT_EQ(floor_number(3.7), 3);
    EXPECT_EQ(floor_number(-0.5), -1);
    EXPECT_EQ(floor_number(5), 5);
    struct Case {
        Wide x;
        int r;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-0.5, 0}, {-32768.5, -32768}, {32767.4, 32767}};
    // Halves go to the even neighbour, so -32768.5 still fits 16 bits, while 32767.5 below becomes
    // 32768 and overflows.
    for (const Case& c : cases) EXPECT_EQ(round_to_integer(c.x), c.r) << c.x.to_double();
    EXPECT_EQ(error_of([] { round_to_integer(32767.5); }), error_overflow);
    EXPECT_EQ(error_of([] { round_to_integer(-32769); }), error_overflow);
}
