#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the
# unit, round-trip and end-to-end tests in a plain build (GCC, warnings as
# errors), again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# built with clang; then each fuzzer for a bounded time (FUZZ_SECONDS, 60 by
# default) from its seed corpus, and builds and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh g++ clang libclang-rt-dev cmake make pkg-config libncurses-dev ncurses-term \
  libgtest-dev libgmock-dev googletest libvterm-dev libbenchmark-dev strace \
  build-essential dpkg-dev debhelper lintian desktop-file-utils man-db
jobs=${JOBS:-$(nproc)}  # JOBS caps the parallel jobs on a shared machine
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== plain build"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVON_BENCH=ON -DMARVON_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"

echo "== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMARVON_SANITIZE=ON -DMARVON_WERROR=ON \
  -DMARVON_SOAK_TURNS=10000 >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

echo "== clang build"
tools/test_clang.sh

echo "== fuzzers, ${fuzz_seconds} s each"
tools/fuzz.sh --seconds "$fuzz_seconds"

tools/test_package.sh

echo "== plain tests (last, so their summary closes the run)"
ctest --test-dir build/test --output-on-failure -j"$jobs"
