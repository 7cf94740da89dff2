#!/usr/bin/env bash
# Cross-builds the project for aarch64 and runs its tests under qemu-aarch64:
# the unit and game tests, the end-to-end tests (each game child started
# through qemu by a small wrapper) and a strided sample of the exhaustive
# number-text check, every 4,096th pattern.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" dpkg --add-architecture arm64
fi
tools/deps.sh g++-aarch64-linux-gnu qemu-user libfast-float-dev libncurses-dev:arm64 \
  libgtest-dev:arm64 libgmock-dev:arm64 libvterm-dev:arm64
jobs=${JOBS:-$(nproc)}
build=build/aarch64
mkdir -p "$build"
wrapper="$PWD/$build/marvon_test_under_qemu"
printf '#!/bin/sh\nexec qemu-aarch64 -L /usr/aarch64-linux-gnu "%s" "$@"\n' "$PWD/$build/marvon_test" >"$wrapper"
chmod +x "$wrapper"

echo "== aarch64 cross build"
start=$SECONDS
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVON_E2E_PROGRAM="$wrapper" >/dev/null
cmake --build "$build" -j"$jobs"
echo "aarch64 build: $((SECONDS - start)) s"

echo "== aarch64 tests under qemu"
start=$SECONDS
ctest --test-dir "$build" --output-on-failure -j"$jobs"
echo "aarch64 tests: $((SECONDS - start)) s"

echo "== aarch64 number text, every 4096th pattern"
start=$SECONDS
qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/number_text_exhaustive" 0 ffffffff 4096
echo "aarch64 strided sample: $((SECONDS - start)) s"
