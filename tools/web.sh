#!/usr/bin/env bash
# Builds the browser edition into build/web/page (the game in WebAssembly,
# the page, the font cut to the game's glyphs, the icons and the
# service worker) and serves it at http://localhost:8000 as a web host
# does (tools/serve.py).  With --build-only it stops after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh emscripten nodejs cmake make python3 fonts-dejavu-core libfast-float-dev \
  librsvg2-bin python3-fonttools python3-brotli
# emscripten's optimizer looks for Debian's node-acorn there.
export NODE_PATH=/usr/share/nodejs
mkdir -p build
log=build/web-build.log
if ! { emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release &&
       cmake --build build/web -j"${JOBS:-$(nproc)}"; } >"$log" 2>&1; then
  cat "$log"
  echo "The browser build failed; the log above is also in $log." >&2
  exit 1
fi
[ "${1:-}" = --build-only ] && exit 0
echo "MARVON in the browser: http://localhost:8000/  (Ctrl+C stops the server)"
exec python3 tools/serve.py build/web/page 8000
