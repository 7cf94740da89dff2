#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# through apt-get: as root, or with sudo when the user may use it. Anyone
# else is shown the apt-get line to run as root, and the script stops with
# status 1.
set -euo pipefail
# A name without an architecture means the machine's own: a package that
# several architectures may share (libvterm-dev:arm64 beside libvterm-dev)
# is not there when only another architecture's copy is.
native=$(dpkg --print-architecture)
missing=()
for p in "$@"; do
  arch=$native
  case "$p" in *:*) arch=${p##*:} ;; esac
  have=$(dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null || true)
  grep -qE "^install ok installed ($arch|all)\$" <<<"$have" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  # sudo without a password, or with one typed at a terminal.
  if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
    as_root=(sudo)
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this again:" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=600)
"${as_root[@]}" "${apt[@]}" update -qq
"${as_root[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
