#!/usr/bin/env bash
# Builds the game and starts it; tools/play.sh --build only builds it
# (build/release/marvon).  JOBS caps the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh g++ cmake make pkg-config libncurses-dev libfast-float-dev
mkdir -p build
log=build/play-build.log
if ! { cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMARVON_TESTS=OFF &&
       cmake --build build/release --target marvon -j"${JOBS:-$(nproc)}"; } >"$log" 2>&1; then
  cat "$log"
  echo "The build failed; the log above is also in $log." >&2
  exit 1
fi
[ "${1:-}" != --build ] || exit 0
exec build/release/marvon
