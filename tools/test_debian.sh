#!/usr/bin/env bash
# Tries the README's two set-up commands on a stock Debian release, as root
# in a chroot made by debootstrap --variant=minbase:
#
#   tools/test_debian.sh bookworm|trixie
#
# The chroot gets a clean clone of this tree at its current commit
# (uncommitted changes are left out), then plays a scripted game through
# tools/play.sh and runs tools/test.sh.  The whole run is logged to
# build/debian-<release>.log; its headings are shown as they come and its
# last lines at the end.
#
# Only what a user's machine has besides a minbase system is put in by this
# script: the apt sources of a stock install (the release, -updates and
# -security) and its updates, the name server and hosts files, this
# machine's extra certificate authorities (for an intercepting proxy), and
# git, with which the user cloned the tree.  Everything else, the browsers
# of the browser tests included, comes from the project's own scripts
# through tools/deps.sh.
#
# The mirrors are this machine's own: the first URI of its apt sources
# (the URIs: fields of /etc/apt/sources.list.d/*.sources, the deb lines of
# /etc/apt/sources.list and sources.list.d/*.list, comments left out) for
# the release and for its -security suite.  MIRROR and SECURITY_MIRROR
# (each a URI such as the one in those files) take their place; without a
# security source, or with SECURITY_MIRROR=none, the chroot goes without
# -security (the release's own packages as its last point release left
# them: Debian 12's Firefox ESR 140, not the security suite's 153).
#
# The debootstrap output is kept, never entered, in CHROOTS/<release>/base
# (CHROOTS is /work/chroots unless set) and copied afresh to
# CHROOTS/<release>/root for every run; FRESH=1 makes it again.  JOBS
# (6 by default) caps the parallel jobs of the builds and tests.  Needs root.
set -euo pipefail
release=${1:-}
case "$release" in
  bookworm | trixie) ;;
  *) echo "usage: tools/test_debian.sh bookworm|trixie" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "tools/test_debian.sh needs root (debootstrap, chroot, mount)" >&2; exit 1; }
tree=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$tree" rev-parse HEAD)
jobs=${JOBS:-6}
place=${CHROOTS:-/work/chroots}/$release
base=$place/base
root=$place/root
[ -n "$release" ] && [ "$root" != / ] || exit 2
mkdir -p "$tree/build" "$place"
log=$tree/build/debian-$release.log
started=$SECONDS

"$tree/tools/deps.sh" debootstrap git

# machine_mirror main|security: the first URI of this machine's apt
# sources for a release (main) or a security suite (security), or nothing.
machine_mirror() {
  local want=$1 file
  {
    # One-line sources: deb [options] URI SUITE COMPONENT...
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      sed 's/#.*//' "$file" | awk '$1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) ++i; ++i }
        print $i, $(i + 1)
      }'
    done
    # deb822 stanzas: Types, URIs, Suites (and Enabled) fields, blank lines
    # between them; continuation lines are left alone.
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      grep -v '^[[:space:]]*#' "$file"
      echo
    done | awk 'BEGIN { RS = ""; FS = "\n" } {
      types = ""; uris = ""; suites = ""; enabled = "yes"
      for (i = 1; i <= NF; ++i) {
        if ($i ~ /^[ \t]/ || index($i, ":") == 0) continue
        key = tolower(substr($i, 1, index($i, ":") - 1))
        value = substr($i, index($i, ":") + 1)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "suites") suites = value
        else if (key == "enabled") enabled = tolower(value)
      }
      if (" " types " " !~ /[ \t]deb[ \t]/ || enabled ~ /no/) next
      split(uris, u, /[ \t]+/)
      n = split(suites, s, /[ \t]+/)
      first = u[1] == "" ? u[2] : u[1]
      for (k = 1; k <= n; ++k) if (s[k] != "") print first, s[k]
    }'
  } | awk -v want="$want" '$1 ~ /^(https?|file):/ {
    kind = $2 ~ /-security$|\/updates$/ ? "security" : "main"
    if (kind == want) { sub(/\/+$/, "", $1); print $1; exit }
  }'
}
mirror=${MIRROR:-$(machine_mirror main)}
security_mirror=${SECURITY_MIRROR:-$(machine_mirror security)}
[ "$security_mirror" != none ] || security_mirror=
[ -n "$mirror" ] || {
  echo "No Debian mirror in this machine's apt sources: set MIRROR to one (a URI, as in a deb line)" >&2
  exit 1
}

# The mounts in the chroot, undone in reverse order on every way out.
mounted=()
mount_in() {  # mount_in PATH-IN-CHROOT MOUNT-ARGUMENTS...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}

# The whole run goes to the log; its headings (the == lines, the project
# scripts' own included) and failures are shown as they come.
exec 3>&1 >"$log" 2>&1
say() { echo "$*"; echo "$*" >&3; }
fail() { say "FAIL: $*"; exit 1; }
finish() {
  local status=$?
  unmount_all
  echo "---- the last lines of $log" >&3
  tail -n 25 "$log" >&3
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

say "== Debian $release, commit $commit, $(date -u '+%Y-%m-%d %H:%M:%S UTC'), JOBS=$jobs"
say "the mirrors: $mirror${security_mirror:+ and $security_mirror (security)}"
if [ -n "${FRESH:-}" ] || [ ! -f "$base/.complete" ]; then
  say "== debootstrap --variant=minbase $release"
  rm -rf "$base" "$base.partial"
  debootstrap --variant=minbase "$release" "$base.partial" "$mirror"
  touch "$base.partial/.complete"
  mv "$base.partial" "$base"
fi

say "== a fresh copy of the minbase system in $root"
# A run killed outright may have left its mounts behind, /dev among them.
if findmnt -rn -o TARGET | grep -qF "$root/"; then
  fail "something is still mounted under $root: umount -R it first"
fi
rm -rf "$root"
cp -a "$base" "$root"
rm -f "$root/.complete"
printf 'deb %s %s main\n' "$mirror" "$release" "$mirror" "$release-updates" >"$root/etc/apt/sources.list"
if [ -n "$security_mirror" ]; then
  printf 'deb %s %s-security main\n' "$security_mirror" "$release" >>"$root/etc/apt/sources.list"
else
  say "no security source on this machine (SECURITY_MIRROR): the chroot goes without $release-security"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
# A slave of the host's /dev: on a host whose mounts are shared (systemd's
# default), the mounts made under it must not appear on the host's /dev.
mount_in /dev --bind --make-slave /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs shm

say "== the clone of $commit"
git clone -q --no-hardlinks "$tree" "$root/root/marvon"
git -C "$root/root/marvon" checkout -q --detach "$commit"

# Runs a command line in the clone, in the chroot, with a clean environment.
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm-256color LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin JOBS="$jobs" \
    NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt DEBIAN_FRONTEND=noninteractive \
    bash -c "cd /root/marvon && $1" </dev/null 2>&1 |
    tee >(grep --line-buffered -E '^(== |FAIL)' >&3)
}

say "== besides minbase: the updates, git, the certificate authorities"
in_chroot 'apt-get update -qq && apt-get upgrade -y -qq >/dev/null &&
  apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null &&
  update-ca-certificates >/dev/null && git log -1 --format="the tree at %h: %s"'

say "== README: tools/play.sh, a scripted game (one turn, then the quit)"
start=$SECONDS
# script(1) gives the game a terminal to draw on; its keys come from the
# pipe.  What it drew is kept in the typescript, shown here on a failure.
keys="' 10\\r\\r\\r\\r\\r5\\r -1\\r'"
typescript=$root/root/play.typescript
shown() { echo "---- what tools/play.sh wrote"; cat -v "$typescript"; echo; }
in_chroot "script -qec \"printf $keys | tools/play.sh\" /root/play.typescript >/dev/null" ||
  { status=$?; shown; fail "tools/play.sh ended with status $status"; }
grep -aqF 'How much on 45' "$typescript" || { shown; fail "tools/play.sh drew no stake prompt"; }
say "tools/play.sh: status 0, the stake prompts drawn, $((SECONDS - start)) s"

say "== README: tools/test.sh"
start=$SECONDS
in_chroot tools/test.sh || fail "tools/test.sh ended with status $?"
say "tools/test.sh: passed, $((SECONDS - start)) s"
say "== Debian $release: both commands passed, $((SECONDS - started)) s in all"
