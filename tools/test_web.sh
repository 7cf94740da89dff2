#!/usr/bin/env bash
# The browser edition's tests: checks the page's server (serve_test.py),
# builds the page (tools/web.sh), writes the expected screens from the
# end-to-end checks (board_expectations, from the plain test build), and
# plays the page in headless Chromium driven by playwright-core
# (tests/browser/web_test.mjs), which prints the figures and saves
# screenshots in build/web/screenshots.  The page's own build needs
# (librsvg2-bin, python3-fonttools, python3-brotli) come with tools/web.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
echo "== browser build and tests"
tools/deps.sh chromium util-linux python3
python3 tests/browser/serve_test.py
tools/web.sh --build-only
[ -f build/test/CMakeCache.txt ] || cmake -S . -B build/test >/dev/null
cmake --build build/test --target board_expectations -j"${JOBS:-$(nproc)}" >/dev/null
build/test/board_expectations build/web/board_expectations.json
mkdir -p build/web/screenshots
# On a larger machine the browser runs on two of the cores this script may
# use, so that the load times it prints are those of a small machine.
tools/two_cores.sh node tests/browser/web_test.mjs build/web/page build/web/board_expectations.json build/web/screenshots
echo "browser step: $(($(date +%s) - started)) s"
