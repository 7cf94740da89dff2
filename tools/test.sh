#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the
# unit, round-trip and end-to-end tests in a plain build and again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzzer for a
# bounded time (FUZZ_SECONDS, 60 by default), a clang and libc++ build, an
# aarch64 cross build under qemu, the browser edition in headless Chromium,
# and builds and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh g++ clang libclang-rt-dev cmake make pkg-config libncurses-dev ncurses-term \
  libgtest-dev libgmock-dev googletest libvterm-dev libbenchmark-dev strace libfast-float-dev \
  build-essential dpkg-dev debhelper lintian desktop-file-utils man-db
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== plain build"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVON_BENCH=ON >/dev/null
cmake --build build/test -j"$jobs"

tools/test_web.sh

echo "== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMARVON_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

echo "== fuzzers, ${fuzz_seconds} s each"
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARVON_FUZZ=ON -DMARVON_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" --target fuzz_number_reading fuzz_key_decoder fuzz_line_input fuzz_program
for f in number_reading key_decoder line_input program; do
  mkdir -p "build/fuzz/corpus_$f"
  log="build/fuzz/fuzz_$f.log"
  if ! ASAN_OPTIONS=detect_leaks=0 "build/fuzz/fuzz_$f" -max_total_time="$fuzz_seconds" -timeout=10 \
      -print_final_stats=1 "build/fuzz/corpus_$f" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$f failed"
    exit 1
  fi
  echo "fuzz_$f: $(awk '/stat::number_of_executed_units/ {print $2}' "$log") runs, no failure"
done

tools/test_libcxx.sh
tools/test_aarch64.sh
tools/test_package.sh

echo "== plain tests (last, so their summary closes the run)"
ctest --test-dir build/test --output-on-failure -j"$jobs"
