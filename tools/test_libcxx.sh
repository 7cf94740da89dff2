#!/usr/bin/env bash
# Builds the project with clang and libc++ (GoogleTest from Debian's sources,
# built with the same library) and runs its unit, game and end-to-end tests,
# so that nothing relies on libstdc++.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh clang libc++-dev libc++abi-dev googletest libfast-float-dev libncurses-dev libvterm-dev
jobs=${JOBS:-$(nproc)}
build=build/libcxx

echo "== clang and libc++ build"
start=$SECONDS
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
  -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARVON_GTEST_SOURCE=/usr/src/googletest -DMARVON_WERROR="$(tools/werror.sh)" >/dev/null
cmake --build "$build" -j"$jobs"
echo "libc++ build: $((SECONDS - start)) s"

echo "== clang and libc++ tests"
start=$SECONDS
ctest --test-dir "$build" --output-on-failure -j"$jobs"
echo "libc++ tests: $((SECONDS - start)) s"
