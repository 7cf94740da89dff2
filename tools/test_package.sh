#!/usr/bin/env bash
# Builds the Debian package (tools/package.sh, lintian included) and checks
# it: one version throughout, the file list, the unpacked game played
# headless from a script, the desktop entry and the manual page.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== Debian package"
tools/deps.sh desktop-file-utils man-db
fail() { echo "package check: $*" >&2; exit 1; }
out=build/package
tools/package.sh "$out"

# The version is set once, in CMakeLists.txt; the package, its manual page
# and NEWS.md follow it.
version=$(sed -n 's/^project(marvon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
deb="$out/marvon_${version}-1_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: is debian/changelog at ${version}-1?"
root="$out/unpacked"
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
man_version=$(zcat "$root/usr/share/man/man6/marvon.6.gz" | sed -n '1s/^\.TH .*"MARVON \([^"]*\)".*/\1/p')
[ "$man_version" = "$version" ] || fail "manual page says version '$man_version', project version $version"
news_version=$(sed -n 's/^## \([0-9][0-9.]*\).*/\1/p' NEWS.md | head -n 1)
[ "$news_version" = "$version" ] || fail "NEWS.md's latest entry is '$news_version', project version $version"

expected="usr/games/marvon
usr/share/applications/marvon.desktop
usr/share/doc/marvon/changelog.Debian.gz
usr/share/doc/marvon/changelog.gz
usr/share/doc/marvon/copyright
usr/share/icons/hicolor/scalable/apps/marvon.svg
usr/share/lintian/overrides/marvon
usr/share/man/man6/marvon.6.gz"
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$actual") || true)"

# A scripted game without a terminal: one turn, then a negative first
# stake. Nothing goes to the standard streams and the status is 0.
status=0
printf ' 10\r\r\r\r\r5\r -1\r' | setsid -w "$root/usr/games/marvon" >"$out/play.out" 2>"$out/play.err" || status=$?
[ "$status" -eq 0 ] || fail "the unpacked game ended with status $status"
[ ! -s "$out/play.out" ] && [ ! -s "$out/play.err" ] || fail "the unpacked game wrote to its output:
$(cat "$out/play.out" "$out/play.err")"

hints=$(desktop-file-validate "$root/usr/share/applications/marvon.desktop" 2>&1) &&
  [ -z "$hints" ] || fail "desktop-file-validate: $hints"
grep -qx "Exec=/usr/games/marvon" "$root/usr/share/applications/marvon.desktop" ||
  fail "the desktop entry does not start /usr/games/marvon"

warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man6/marvon.6.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page renders with warnings:
$warnings"

echo "package $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB, checks passed"
