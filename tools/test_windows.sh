#!/usr/bin/env bash
# Tests the Windows edition under wine: cross-builds the test build and the
# unit, game and number tests with mingw-w64 and runs them under wine
# (build/win-tests), runs the end-to-end tests of the Windows console (a
# native harness starting the cross-built marvon_test.exe under wine in a
# pseudo-terminal, build/win-e2e), makes the zip and the .msi
# (tools/windows.sh), and installs and uninstalls the .msi with wine's
# msiexec.  One Wine prefix serves the whole run, made at its first use
# inside the build tree (build/win-tests/wineprefix): the user's ~/.wine is
# left alone.
#
#   tools/test_windows.sh [NATIVE_BUILD]
#
# NATIVE_BUILD is a native build tree to take the end-to-end tests from
# (tools/test.sh gives its plain build); without it, build/win-e2e is made.
set -euo pipefail
cd "$(dirname "$0")/.."
# googletest: its sources, built with the cross compiler.  The native
# packages build the end-to-end harness.
tools/deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest \
  libfast-float-dev cmake make g++ pkg-config libncurses-dev libgtest-dev libgmock-dev libvterm-dev
jobs=${JOBS:-$(nproc)}
werror=$(tools/werror.sh)
build=build/win-tests
# Every program starts through the build tree's wine_run, which sets the
# prefix; wineserver is told it here.
export WINEPREFIX=$PWD/$build/wineprefix

echo "== Windows test build"
start=$SECONDS
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARVON_WERROR="$werror" >/dev/null
cmake --build "$build" -j"$jobs"
echo "Windows test build: $((SECONDS - start)) s"

echo "== Windows unit, game and number tests under wine"
start=$SECONDS
ctest --test-dir "$build" --output-on-failure -j"$jobs"
echo "Windows tests: $((SECONDS - start)) s"

echo "== Windows end-to-end tests: marvon_test.exe under wine, a native harness"
start=$SECONDS
native=${1:-build/win-e2e}
if [ $# -eq 0 ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVON_WERROR="$werror" >/dev/null
fi
cmake --build "$native" -j"$jobs" --target wine_e2e_tests
# A Ctrl+C typed in the pseudo-terminal reaches the game under Wine 8, as a
# control event; under Wine 10 (Debian 13) the game never sees it, neither
# as a key nor as an event, so the two tests that type it run under Wine 8
# alone.  Ctrl+Break, sent as the event itself, is checked under both.
wine_major=$(wine --version 2>/dev/null | sed -n 's/^wine-\([0-9]*\).*/\1/p')
left_out=()
if [ "${wine_major:-0}" != 8 ]; then
  echo "Wine ${wine_major:-?}: the tests that type Ctrl+C are left out (they are checked under Wine 8)"
  left_out=(-E 'WineBreak\.CtrlCAndCtrlBreakAfterTwoDigits|WineEndings\.ConsoleModesCodePagesAndCursorAsFound')
fi
MARVON_WINDOWS_BUILD=$PWD/$build ctest --test-dir "$native" --output-on-failure -j"$jobs" -L wine "${left_out[@]}"
echo "Windows end-to-end: $((SECONDS - start)) s"

echo "== Windows packages"
start=$SECONDS
JOBS=$jobs tools/windows.sh
echo "Windows packages: $((SECONDS - start)) s"

# The .msi installed as a user would, silently, then removed: the files
# under Program Files, the Start-menu entry and its registry value come and
# go, and the installed program is the built one.
echo "== the .msi installed and removed under wine"
start=$SECONDS
# windows.sh leaves one package of each kind, the current version's.
msi=$(echo build/windows/marvon-*-windows-x86_64.msi)
c=$WINEPREFIX/drive_c
program_dir="$c/Program Files/MARVON"
menu_entries() { find "$c" -ipath '*/Start Menu/Programs/MARVON*' 2>/dev/null; }
[ -z "$(menu_entries)" ] && [ ! -e "$program_dir" ] ||
  { echo "test_windows.sh: MARVON is already installed in $WINEPREFIX" >&2; exit 1; }
"$build/wine_run" msiexec /i "$msi" /qn
wineserver -w
cmp "$program_dir/marvon.exe" "build/windows/stage/$(basename "$msi" .msi)/marvon.exe"
for file in README.txt LICENSE.txt; do
  [ -f "$program_dir/$file" ] || { echo "test_windows.sh: no $file after the install" >&2; exit 1; }
done
menu_entries | grep '/MARVON/MARVON\.lnk$' >/dev/null ||
  { echo "test_windows.sh: no Start-menu entry after the install" >&2; exit 1; }
"$build/wine_run" reg query 'HKCU\Software\MARVON' /v MenuEntry >/dev/null
"$build/wine_run" msiexec /x "$msi" /qn
wineserver -w
left=$(menu_entries; if [ -e "$program_dir" ]; then echo "$program_dir"; fi)
[ -z "$left" ] || { echo "test_windows.sh: left after the uninstall: $left" >&2; exit 1; }
if "$build/wine_run" reg query 'HKCU\Software\MARVON' >/dev/null 2>&1; then
  echo "test_windows.sh: HKCU\\Software\\MARVON left after the uninstall" >&2
  exit 1
fi
echo "installed and removed cleanly: $((SECONDS - start)) s"
