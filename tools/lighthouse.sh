#!/usr/bin/env bash
# Measures the browser edition as a visitor gets it: the built page served
# as a web host serves it (tools/serve.py: gzip, types, cache headers),
# Lighthouse's mobile and desktop runs in Debian's Chromium (their four
# category scores, FCP, LCP, TBT, CLS and the longest task), then the time
# to the title, cold and warm, with the browser on two cores.  It prints
# figures; it fails only when something cannot run.
#   tools/lighthouse.sh [PAGE_DIR [RUNS]]
# Without PAGE_DIR it builds the page first (tools/web.sh --build-only) and
# measures build/web/page.  Each preset is run RUNS times (3), and the
# median run printed.  Lighthouse comes from npm (bench/web), pinned.
set -euo pipefail
cd "$(dirname "$0")/.."
# npm comes with Node.js where Node.js is not Debian's own (NodeSource's).
packages=(chromium util-linux python3 nodejs ca-certificates)
command -v npm >/dev/null || packages+=(npm)
tools/deps.sh "${packages[@]}"
if [ $# -gt 0 ]; then
  page=$(realpath "$1")
else
  tools/web.sh --build-only
  page=build/web/page
fi
[ -d tests/browser/node_modules/playwright-core ] || (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
(cd bench/web && npm ci --no-audit --no-fund --loglevel=error)
mkdir -p build/web
address=build/web/lighthouse-server.txt
python3 tools/serve.py "$page" 0 --quiet >"$address" &
server=$!
trap 'kill $server' EXIT
for _ in $(seq 100); do [ -s "$address" ] && break; sleep 0.1; done
url=$(head -1 "$address")
echo "== Lighthouse 12 on $url ($page)"
node bench/web/lighthouse.mjs "$url" build/web/lighthouse "${2:-3}"
echo "== time to the title on two cores (aims: 300 ms cold, 150 ms warm)"
tools/two_cores.sh node bench/web/title_time.mjs "$url"
