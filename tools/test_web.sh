#!/usr/bin/env bash
# The browser edition's tests: checks the page's server (serve_test.py),
# builds the page (tools/web.sh), runs its service worker in a model of
# the browser's cache store (sw_model_test.mjs), writes the expected
# screens from the end-to-end checks (board_expectations, from the plain
# test build), and plays the page in three engines, each through
# tests/browser/driver.mjs:
# headless Chromium, headless Firefox ESR and WebKitGTK's MiniBrowser (under
# an Xvfb display of its own), all Debian's.  tests/browser/web_test.mjs
# prints the figures and saves screenshots in build/web/screenshots
# (Firefox's and WebKit's in a folder each).  ENGINES picks some of them
# ("chromium firefox webkit" by default).  What WebKit's processes print
# (the sound system's and D-Bus's complaints on a machine without them) is
# kept in build/web/webkit-browser.log.  The page's own build needs
# (librsvg2-bin, python3-fonttools, python3-brotli) come with tools/web.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
echo "== browser build and tests"
tools/deps.sh chromium firefox-esr webkit2gtk-driver xvfb util-linux python3
python3 tests/browser/serve_test.py
tools/web.sh --build-only
node tests/browser/sw_model_test.mjs build/web
[ -f build/test/CMakeCache.txt ] || cmake -S . -B build/test >/dev/null
cmake --build build/test --target board_expectations -j"${JOBS:-$(nproc)}" >/dev/null
build/test/board_expectations build/web/board_expectations.json
mkdir -p build/web/screenshots
# On a larger machine the browser runs on two of the cores this script may
# use, so that the load times it prints are those of a small machine.
# Every engine runs, and the step fails if one of them did.
failed=()
for engine in ${ENGINES:-chromium firefox webkit}; do
  echo "== browser tests in $engine"
  engine_started=$(date +%s)
  tools/two_cores.sh node tests/browser/web_test.mjs build/web/page build/web/board_expectations.json \
    build/web/screenshots "$engine" || failed+=("$engine")
  echo "$engine: $(($(date +%s) - engine_started)) s"
done
echo "browser step: $(($(date +%s) - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "The browser tests failed in: ${failed[*]}" >&2
  exit 1
fi
