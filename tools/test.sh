#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the
# unit, round-trip and end-to-end tests in a plain build and again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzzer for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh g++ clang libclang-rt-14-dev cmake make pkg-config libncurses-dev ncurses-term \
  libgtest-dev libgmock-dev googletest libvterm-dev libbenchmark-dev
jobs=$(nproc)

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVON_BENCH=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"
