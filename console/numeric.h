// The numeric rules: every stored number is an IEEE single; intermediate
// results are held in the wide format with a 64-bit significand (`Wide`,
// console/wide.h); a store rounds to single, ties to even.  Overflow and invalid operations are fatal "Overflow", a division
// by zero is fatal "Division by zero"; underflow and inexact are silent.
//
// Also the generator (24-bit LCG) and the clock.
#pragma once

#include <cstdint>

#include "console/here.h"
#include "console/wide.h"

// A wide result, checked: infinity or NaN is fatal "Overflow".
Wide checked(Wide x, Here where = Here::current());
// Store a wide or double value into a single: nearest, ties to even; a
// magnitude beyond the largest finite single after rounding is fatal
// "Overflow", as is NaN.
float store_single(Wide x, Here where = Here::current());
// Wide arithmetic with the checks of the rules.
Wide wide_add(Wide a, Wide b, Here where = Here::current());
Wide wide_mul(Wide a, Wide b, Here where = Here::current());
Wide wide_div(Wide a, Wide b, Here where = Here::current());
// Largest whole number not above x, in the wide format.
Wide floor_number(Wide x);
// Nearest signed 16-bit integer, halves to even; outside is fatal "Overflow".
int round_to_integer(Wide x, Here where = Here::current());

// Generator on a given state (pure) and on the run's state.
float random_next(std::uint32_t& state);
void random_seed(std::uint32_t& state, double value);
float random_next();
void random_seed(double value);

// Seconds since midnight with hundredths, from h, m, s, c (pure).
float clock_value(int hours, int minutes, int seconds, int hundredths);
// The local time of day as seconds since midnight.
float clock_seconds();
