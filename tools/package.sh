#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage from a clean copy of the
# tree (the files git tracks or would track; no build outputs) and checks it
# with lintian, which must report no error and no warning.
#   tools/package.sh [folder]
# The package and the build's other outputs land in the folder
# (build/package by default); the last line printed is the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/package}")
cd "$root"
tools/deps.sh build-essential dpkg-dev debhelper cmake pkg-config libfast-float-dev libncurses-dev lintian

source=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
tree="$out/$source-${version%-*}"
deb="$out/${source}_${version}_$arch.deb"
log="$out/build.log"
mkdir -p "$out"
rm -rf "$tree" "$out/${source}_"* "$out/${source}-dbgsym_"*
mkdir "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -C "$tree" -xf -
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi

# debian/rules takes MARVON_WERROR from here; any other build of the
# package shows warnings only.
werror=$(tools/werror.sh)
if ! (cd "$tree" && MARVON_WERROR=$werror dpkg-buildpackage -us -uc -b -J"$(nproc)") >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "The package build failed; the log above is in $log, the tree it built in $tree." >&2
  exit 1
fi
rm -rf "$tree"

# The tags overridden in debian/ are shown (O:) with their reasons (N:).
echo "lintian $deb"
report=$(lintian --fail-on none --display-info --show-overrides "$deb")
[ -z "$report" ] || printf '%s\n' "$report"
if grep -q '^[EW]:' <<<"$report"; then
  echo "lintian reports errors or warnings." >&2
  exit 1
fi
echo "lintian: no error, no warning"
echo "package: $deb"
