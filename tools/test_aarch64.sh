#!/usr/bin/env bash
# Cross-builds the project for aarch64 and runs its tests under qemu-aarch64:
# the unit and game tests, the end-to-end tests (a native harness starting
# the aarch64 game through qemu; qemu cannot run the harness's forkpty child
# itself) and a strided sample of the exhaustive number-text check, every
# 4,096th pattern.  AARCH64_FULL_SWEEP=1 adds the sweep of all 2^32.
set -euo pipefail
cd "$(dirname "$0")/.."
# The arm64 packages need the architecture added to dpkg first: as root, or
# with sudo when the user may use it; anyone else is told the line to run.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  if [ "$(id -u)" -eq 0 ]; then
    dpkg --add-architecture arm64
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo dpkg --add-architecture arm64
  else
    echo "dpkg does not take arm64 packages yet. As root, run this, then this script again:" >&2
    echo "  dpkg --add-architecture arm64" >&2
    exit 1
  fi
fi
# The native packages build the end-to-end harness; ncurses-term has the
# terminfo entries the colour tests read.
tools/deps.sh g++-aarch64-linux-gnu qemu-user libfast-float-dev libncurses-dev:arm64 \
  libgtest-dev:arm64 libgmock-dev:arm64 libvterm-dev:arm64 \
  g++ cmake make pkg-config libncurses-dev ncurses-term libgtest-dev libgmock-dev libvterm-dev
jobs=${JOBS:-$(nproc)}
build=build/aarch64
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)

echo "== aarch64 cross build"
start=$SECONDS
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVON_WERROR="$(tools/werror.sh)" >/dev/null
cmake --build "$build" -j"$jobs"
echo "aarch64 build: $((SECONDS - start)) s"

echo "== aarch64 unit and game tests under qemu"
start=$SECONDS
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE e2e
echo "aarch64 tests: $((SECONDS - start)) s"

echo "== aarch64 end-to-end tests: the aarch64 game under qemu, a native harness"
start=$SECONDS
wrapper="$PWD/$build/marvon_test_under_qemu"
printf '#!/bin/sh\nexec %s %s %s "%s" "$@"\n' "$(command -v qemu-aarch64)" "${qemu[@]:1}" \
  "$PWD/$build/marvon_test" >"$wrapper"
chmod +x "$wrapper"
cmake -S . -B build/aarch64_e2e -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVON_E2E_PROGRAM="$wrapper" \
  -DMARVON_WERROR="$(tools/werror.sh)" >/dev/null
cmake --build build/aarch64_e2e -j"$jobs" --target e2e_tests
# Left out under the emulator: a guest killed by SIGQUIT or SIGILL makes
# qemu itself print "uncaught target signal" on the terminal, and the
# too-small spin check allows the native spin's wall time only.
ctest --test-dir build/aarch64_e2e --output-on-failure -j"$jobs" -L e2e \
  -E '_SIGQUIT|_SIGILL|TooSmall.TheSpinGoesOnMeanwhile'
echo "aarch64 end-to-end: $((SECONDS - start)) s"

# The number-text check in 2^32 / size ranges of patterns, one
# single-threaded qemu process each, $jobs at a time (threads started under
# qemu-aarch64 with the multiarch libraries hang; processes do not).
sweep() {
  local stride=$1 size=$2 log=$build/number_text_sweep.log
  printf '%x\n' $(seq 0 "$size" $((4294967296 - size))) |
    xargs -P "$jobs" -I{} sh -c '"$@" {} $(printf %x $((0x{} + '"$size"' - 1))) '"$stride"' 1' _ \
      "${qemu[@]}" "$build/number_text_exhaustive" >"$log"
  awk '/^checked/ {n += $2; m += $5} END {printf "checked %.0f finite patterns, %d mismatches\n", n, m; exit m != 0}' "$log"
}

echo "== aarch64 number text, every 4096th pattern"
start=$SECONDS
sweep 4096 268435456
echo "aarch64 strided sample: $((SECONDS - start)) s"
if [ -n "${AARCH64_FULL_SWEEP:-}" ]; then
  echo "== aarch64 number text, every pattern"
  start=$SECONDS
  sweep 1 16777216  # 256 ranges, so that every core stays busy to the end
  echo "aarch64 full sweep: $((SECONDS - start)) s"
fi
