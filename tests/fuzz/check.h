// The fuzz targets' checks: a failed one names its file and line on
// standard error, then ends the run as a crash, which libFuzzer reports
// with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the run as a crash, naming the check, when a check fails.
inline void check_at(bool ok, const char* file, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: check failed\n", file, line);
    std::abort();
}

#define check(ok) check_at((ok), __FILE__, __LINE__)
