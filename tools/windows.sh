#!/usr/bin/env bash
# Cross-builds the Windows edition with mingw-w64 and packs it, in
# build/windows/:
#
#   marvon-<version>-windows-x86_64.zip  marvon.exe, README.txt, LICENSE.txt
#   marvon-<version>-windows-x86_64.msi  the same, installed under Program
#                                        Files with a Start-menu entry
#
# marvon.exe is linked static: it may import system DLLs only, which is
# checked, as are both packages' contents (the .msi's tables through msiinfo,
# its files through msiextract).  README.txt is the README's Windows part.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake make libfast-float-dev \
  msitools wixl zip unzip
jobs=${JOBS:-$(nproc)}
build=build/windows

# The version is the one project() gives; the Debian changelog's must agree.
version=$(sed -n 's/^project(marvon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog=$(sed -n '1s/^marvon (\([^-)]*\).*/\1/p' debian/changelog)
if [ -z "$version" ] || [ "$version" != "$changelog" ]; then
  echo "windows.sh: CMakeLists.txt says version '$version', debian/changelog '$changelog'" >&2
  exit 1
fi
name=marvon-$version-windows-x86_64

echo "== Windows cross build"
# Built as the tested build is (-O2), its debugging symbols stripped below.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARVON_TESTS=OFF -DMARVON_WERROR="$(tools/werror.sh)" >/dev/null
cmake --build "$build" -j"$jobs" --target marvon

stage=$build/stage/$name
rm -rf "$build/stage" && mkdir -p "$stage"
# The files carry the last commit's time (strip writes it into the
# program's header too), so that the same tree packs the same.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
SOURCE_DATE_EPOCH=$stamp x86_64-w64-mingw32-strip -o "$stage/marvon.exe" "$build/marvon.exe"

# A console program: started from the Start menu or Explorer, it gets a
# console window of its own.
x86_64-w64-mingw32-objdump -p "$stage/marvon.exe" | grep -E '^Subsystem[[:space:]]+0+3[[:space:]]' >/dev/null ||
  { echo "windows.sh: marvon.exe is not a console program" >&2; exit 1; }

# Only DLLs that every 64-bit Windows has: a C++ runtime, libgcc or
# winpthreads among them would have to ship beside the program.
dlls=$(x86_64-w64-mingw32-objdump -p "$stage/marvon.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "marvon.exe imports: $(echo $dlls)"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | advapi32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *) echo "windows.sh: marvon.exe needs $dll, which Windows does not have" >&2; exit 1 ;;
  esac
done

# The README's Windows part, from its heading to the next one of its level,
# and the licence, with the line ends Windows' own editors expect.
awk '/^## / { inside = ($0 == "## On Windows") } inside' README.md | sed 's/$/\r/' >"$stage/README.txt"
[ -s "$stage/README.txt" ] || { echo "windows.sh: README.md has no '## On Windows' part" >&2; exit 1; }
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
touch -d "@$stamp" "$stage"/* "$stage"

echo "== zip"
zip_file=$build/$name.zip
rm -f "$build"/marvon-*-windows-x86_64.zip "$build"/marvon-*-windows-x86_64.msi  # those of any version
(cd "$build/stage" && TZ=UTC zip -q -X -r "../$name.zip" "$name")
listed=$(unzip -Z1 "$zip_file" | sort | tr '\n' ' ')
expected="$name/ $name/LICENSE.txt $name/README.txt $name/marvon.exe "
[ "$listed" = "$expected" ] || { echo "windows.sh: the zip holds $listed" >&2; exit 1; }
unzip -tq "$zip_file" >/dev/null

echo "== msi"
msi=$build/$name.msi
# wixl takes the files' paths relative to where it runs.
(cd "$stage" && wixl --arch x64 -D Version="$version" -D SourceDir=. -o "$OLDPWD/$msi" \
  "$OLDPWD/data/marvon.wxs")

# The tables an install and an uninstall go by: the three files, each the
# key path of its own component; the Start-menu entry opening marvon.exe,
# its folder removed with it; the upgrade code.
check_table() {
  local table=$1 pattern=$2
  msiinfo export "$msi" "$table" | tr -d '\r' | tr '\t' ' ' | grep -E "$pattern" >/dev/null ||
    { echo "windows.sh: the .msi's $table table has no row matching '$pattern'" >&2; exit 1; }
}
for file in marvon.exe README.txt LICENSE.txt; do
  check_table File "^$file [A-Za-z]+ $file "
  check_table Component " INSTALLDIR [0-9]+ +$file\$"
done
check_table Directory '^INSTALLDIR ProgramFiles64Folder MARVON$'
check_table Directory '^MenuFolder ProgramMenuFolder MARVON$'
check_table Shortcut '^MenuShortcut MenuFolder MARVON MenuEntry \[INSTALLDIR\]marvon\.exe '
check_table RemoveFile '^MenuFolder MenuEntry +MenuFolder 2$'
check_table Component '^MenuEntry \{[0-9A-F-]+\} MenuFolder [0-9]+ +reg[0-9A-F]+$'
check_table Property "^ProductVersion $version\$"
check_table Property '^UpgradeCode \{A62134E8-F629-47DD-B190-E53F88C9B4A4\}$'
check_table InstallExecuteSequence '^RemoveExistingProducts '
msiinfo suminfo "$msi" | grep -x 'Template: x64;1033' >/dev/null ||
  { echo "windows.sh: the .msi is not marked for x64" >&2; exit 1; }
# And the files it holds are the staged ones, byte for byte.
extracted=$(mktemp -d)
trap 'rm -rf "$extracted"' EXIT
msiextract -C "$extracted" "$msi" >/dev/null
for file in marvon.exe README.txt LICENSE.txt; do
  found=$(find "$extracted" -type f -name "$file")
  [ -n "$found" ] && cmp -s "$found" "$stage/$file" ||
    { echo "windows.sh: the .msi's $file is not the built one" >&2; exit 1; }
done

echo "marvon.exe: $(stat -c %s "$stage/marvon.exe") bytes"
echo "$zip_file: $(stat -c %s "$zip_file") bytes"
echo "$msi: $(stat -c %s "$msi") bytes"
