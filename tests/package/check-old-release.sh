#!/usr/bin/env bash
# The combvane package on an older release than the one it is built on:
#
#   check-old-release.sh WORK_DIR combvane_*_amd64.deb [CODENAME]
#
# Makes a minimal chroot of that release (Debian 11 "bullseye" by default) with debootstrap, from
# the Debian mirror this machine's apt is configured with, installs the package there with
# `apt-get install ./combvane_*.deb` as a user would, builds tests/package/loader.c with that
# release's own C compiler (tcc), and runs it: it loads the installed VST 3 and LV2 bundles
# through their exports and processes a block of audio with each. Then the package is purged,
# which must leave neither bundle. The chroot is removed afterwards, whatever happens.
# Needs root and debootstrap (scripts/packages/test/package.txt).
set -euo pipefail
work="$1"
deb="$(realpath "$2")"
codename="${3:-bullseye}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() {
  echo "check-old-release: $*" >&2
  exit 1
}
[ "$(id -u)" = 0 ] || fail "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || fail "debootstrap not found: bash scripts/deps.sh test"

# The mirror of the machine's own Debian archive: the first URI of a source with the main suite
# (not the security archive), in the one-line or the deb822 form.
shopt -s nullglob
lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
sources=(/etc/apt/sources.list.d/*.sources)
shopt -u nullglob
mirror=""
for f in "${lists[@]}"; do
  [ -f "$f" ] || continue
  mirror="$(awk '$1 == "deb" && $0 !~ /security/ {
                   for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f")"
  [ -z "$mirror" ] || break
done
if [ -z "$mirror" ]; then
  for f in "${sources[@]}"; do
    mirror="$(awk 'BEGIN { RS = ""; FS = "\n" }
                   $0 !~ /security/ { for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) {
                     split($i, u, /[ \t]+/); print u[2]; exit } }' "$f")"
    [ -z "$mirror" ] || break
  done
fi
[ -n "$mirror" ] || fail "no Debian mirror in /etc/apt/sources.list*"

rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
root="$work/$codename"
cleanup() {
  if mountpoint -q "$root/proc"; then umount "$root/proc" || true; fi
  # Only a chroot with nothing mounted in it is removed.
  if [ -d "$root" ] && ! findmnt -rn -o TARGET | grep -q "^$root"; then rm -rf "$root"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

echo "--- $codename chroot (debootstrap --variant=minbase, $mirror)"
start=$SECONDS
debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$work/debootstrap.txt" 2>&1 ||
  { tail -n 30 "$work/debootstrap.txt"; fail "debootstrap $codename"; }
echo "debootstrap: $((SECONDS - start)) s"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
echo "$codename: $(in_root cat /etc/debian_version), $(in_root dpkg-query -W -f='libc6 ${Version}' libc6)"

cp "$deb" "$root/tmp/"
cp "$here/loader.c" "$root/tmp/loader.c"
in_root apt-get update -q >"$work/apt-update.txt" 2>&1 ||
  { cat "$work/apt-update.txt"; fail "apt-get update in the chroot"; }
in_root apt-get install -y "/tmp/$(basename "$deb")" >"$work/apt-install.txt" 2>&1 ||
  { cat "$work/apt-install.txt"; fail "apt-get install ./$(basename "$deb") on $codename"; }
in_root dpkg-query -W -f='${Status}\n' combvane | grep -qx 'install ok installed' ||
  fail "combvane is not installed on $codename"
echo "$codename: apt-get install ./$(basename "$deb") installed $(in_root dpkg-query -W combvane)"

in_root apt-get install -y --no-install-recommends tcc libc6-dev >"$work/apt-tcc.txt" 2>&1 ||
  { cat "$work/apt-tcc.txt"; fail "apt-get install tcc libc6-dev on $codename"; }
in_root tcc -Wall -Werror -o /tmp/loader /tmp/loader.c -ldl -lm ||
  fail "the loader does not build with $codename's tcc"
in_root /tmp/loader /usr/lib/vst3/combvane.vst3 /usr/lib/lv2/combvane.lv2 ||
  fail "the installed bundles do not load or process on $codename"

in_root apt-get purge -y combvane >"$work/apt-purge.txt" 2>&1 ||
  { cat "$work/apt-purge.txt"; fail "apt-get purge combvane on $codename"; }
for p in /usr/lib/vst3/combvane.vst3 /usr/lib/lv2/combvane.lv2; do
  [ ! -e "$root$p" ] || fail "$p is left after apt-get purge combvane"
done
echo "$codename: purged, nothing left; whole check $((SECONDS - start)) s"
