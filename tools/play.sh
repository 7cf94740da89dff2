#!/usr/bin/env bash
# Builds the game and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh g++ cmake make pkg-config libncurses-dev
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMARVON_TESTS=OFF >/dev/null
cmake --build build/release --target marvon -j"$(nproc)" >/dev/null
exec build/release/marvon
