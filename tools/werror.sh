#!/usr/bin/env bash
# Prints ON when compiler warnings are to stop the build, OFF when they are
# only shown: ON with CI=true (the landing check) and on Debian 12, whose
# GCC 12 and clang 14 are the compilers the code is kept warning-free with;
# OFF elsewhere, where a newer compiler may find a warning the pinned ones
# do not.  MARVON_WERROR=ON or OFF decides instead of either.
set -euo pipefail
case "${MARVON_WERROR:-}" in
  ON | OFF) echo "$MARVON_WERROR"; exit 0 ;;
  '') ;;
  *) echo "MARVON_WERROR must be ON or OFF, not '$MARVON_WERROR'" >&2; exit 2 ;;
esac
if [ "${CI:-}" = true ]; then
  echo ON
elif grep -q '^12\.' /etc/debian_version 2>/dev/null; then
  echo ON
else
  echo OFF
fi
