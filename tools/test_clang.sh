#!/usr/bin/env bash
# The unit, round-trip and end-to-end tests built with clang, warnings as
# errors, so that both compilers keep the code clean.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}  # JOBS caps the parallel jobs on a shared machine
cmake -S . -B build/clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARVON_WERROR=ON -DMARVON_BENCH=ON >/dev/null
cmake --build build/clang -j"$jobs"
ctest --test-dir build/clang --output-on-failure -j"$jobs"
