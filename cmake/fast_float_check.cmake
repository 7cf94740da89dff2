# Checks that fast_float has the two calls console/number_reading.cpp makes
# below its public from_chars (compute_float and to_float, which take the
# digits and the power of ten as numbers): a fast_float release without
# them stops the configuration here rather than the build later.
include(CheckCXXSourceCompiles)
get_target_property(MARVON_FAST_FLOAT_INCLUDES console_numbers INCLUDE_DIRECTORIES)
set(CMAKE_REQUIRED_INCLUDES ${MARVON_FAST_FLOAT_INCLUDES})
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
#include <cstdint>
#include <fast_float/fast_float.h>
int main() {
    using Format = fast_float::binary_format<double>;
    const fast_float::adjusted_mantissa am =
        fast_float::compute_float<Format>(std::int64_t{-30}, std::uint64_t{123456789});
    double value = 0.0;
    if (am.power2 == Format::infinite_power() || am.power2 < 0) return 1;
    fast_float::to_float(false, am, value);
    return value > 0.0 ? 0 : 1;
}
]] MARVON_FAST_FLOAT_INTERNALS)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_QUIET)
if(NOT MARVON_FAST_FLOAT_INTERNALS)
  message(FATAL_ERROR
    "fast_float (libfast-float-dev) is missing, or has no fast_float::compute_float "
    "and fast_float::to_float of the form console/number_reading.cpp calls "
    "(releases 3.9 to 8.0 have them). See CMakeFiles/CMakeError.log or "
    "CMakeConfigureLog.yaml for the compiler's message.")
endif()
