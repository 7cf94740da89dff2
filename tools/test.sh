#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the
# unit, round-trip and end-to-end tests in a plain build and again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzzer for a
# bounded time (FUZZ_SECONDS, 60 by default) from its seed corpus, a clang
# and libc++ build, an aarch64 cross build under qemu, the Windows edition
# cross-built and tested under wine with its zip and .msi, the browser
# edition in Chromium, Firefox and WebKit, and builds and checks the Debian
# package.  The GCC and clang builds treat warnings as errors.
#
# The aarch64 step changes the machine: it adds the arm64 architecture to
# dpkg, and installing the arm64 libraries upgrades the native packages
# they must match (the C library among them).  MARVON_SKIP_AARCH64=1 leaves
# that step out, on a machine that must not change; under CI=true every
# step runs whatever it says.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh g++ clang libclang-rt-dev cmake make pkg-config libncurses-dev ncurses-term \
  libgtest-dev libgmock-dev googletest libvterm-dev libbenchmark-dev strace libfast-float-dev \
  build-essential dpkg-dev debhelper lintian desktop-file-utils man-db python3
jobs=${JOBS:-$(nproc)}  # JOBS caps the parallel jobs on a shared machine
fuzz_seconds=${FUZZ_SECONDS:-60}
werror=$(tools/werror.sh)
[ "$werror" = ON ] || echo "Compiler warnings are shown but do not stop the build here (tools/werror.sh)."

# Every test passes at its first run: a failure is a fault to mend, not to
# run again.
run_tests() {
  ctest --test-dir "$1" --output-on-failure -j"$jobs"
}

echo "== plain build"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVON_BENCH=ON -DMARVON_WERROR="$werror" >/dev/null
cmake --build build/test -j"$jobs"

tools/test_web.sh

echo "== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMARVON_SANITIZE=ON -DMARVON_WERROR="$werror" \
  -DMARVON_SOAK_TURNS=10000 >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build/sanitize

echo "== fuzzers, ${fuzz_seconds} s each"
tools/fuzz.sh --seconds "$fuzz_seconds"

tools/test_libcxx.sh
if [ "${MARVON_SKIP_AARCH64:-}" = 1 ] && [ "${CI:-}" != true ]; then
  echo "== aarch64 step left out (MARVON_SKIP_AARCH64=1): no arm64 architecture or packages added"
else
  tools/test_aarch64.sh
fi
tools/test_windows.sh build/test
tools/test_package.sh

echo "== plain tests (last, so their summary closes the run)"
run_tests build/test
