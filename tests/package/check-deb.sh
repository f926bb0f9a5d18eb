#!/usr/bin/env bash
# A Debian package of combvane as a user gets it:
#
#   check-deb.sh PACKAGE.deb WORK_DIR
#
# 1. lintian finds no error and no warning (overridden tags are shown with their reasons);
# 2. the contents: the bundle in /usr/lib/vst3 (the LV2 edition in /usr/lib/lv2 if packaged),
#    documentation, everything owned by root, every ELF file for the package's architecture;
# 3. on a machine of the package's architecture: installed with dpkg -i, found by Ardour 7 in its
#    default VST 3 folders without any configuration (its scanner's cache file for the installed
#    bundle, then its plug-in list), the LV2 edition (if packaged) listed by lv2ls and Ardour,
#    the installed combvane-host renders through the installed bundle (also when none is named)
#    and reads the factory presets (if packaged) in the VST 3 preset folder; removed with dpkg -r,
#    after which nothing of the package is left.
#
# This installs into the machine's system folders, so it refuses to run when a combvane package or
# any of the package's files is already there, serialises its dpkg calls with other runs of this
# check (flock on a lock under /var/lock), and removes the package whatever happens. Needs root.
set -euo pipefail
deb="$(realpath "$1")"
work="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
fail() {
  echo "check-deb: $*" >&2
  exit 1
}

arch="$(dpkg-deb -f "$deb" Architecture)"
arch_dir="$(case "$arch" in amd64) echo x86_64-linux ;; arm64) echo aarch64-linux ;; esac)"
[ -n "$arch_dir" ] || fail "unexpected architecture $arch"
echo "--- $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Depends Installed-Size

# 1. lintian.
# Overridden tags are shown (O:) with their reasons (N:); an error (E:) or a warning (W:) fails.
echo "--- lintian --show-overrides"
lintian --fail-on none --show-overrides "$deb" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt"; fail "lintian could not check the package"; }
grep -v '^running with root' "$work/lintian.txt" || true
grep -q '^[EW]: ' "$work/lintian.txt" && fail "lintian: errors or warnings above"

# 2. Contents: paths without the leading ".", and owners.
dpkg-deb -c "$deb" >"$work/contents.txt"
awk '{ sub(/^\./, "", $6); print $6 }' "$work/contents.txt" | sed 's|/$||; /^$/d' >"$work/paths.txt"
awk '$2 != "root/root" { print }' "$work/contents.txt" | grep . && fail "files not owned by root"
bundle=/usr/lib/vst3/combvane.vst3
expected=("$bundle/Contents/$arch_dir/combvane.so" "$bundle/Contents/Resources/moduleinfo.json"
          /usr/share/doc/combvane/copyright /usr/share/doc/combvane/changelog.Debian.gz)
if [ "$arch" = amd64 ]; then
  expected+=(/usr/bin/combvane-host /usr/share/man/man1/combvane-host.1.gz)
fi
for p in "${expected[@]}"; do
  grep -qx "$p" "$work/paths.txt" || fail "the package lacks $p"
done
grep -v '^/usr\(/\|$\)' "$work/paths.txt" && fail "files outside /usr"
lv2_bundle=""
if grep -qx /usr/lib/lv2/combvane.lv2 "$work/paths.txt"; then
  lv2_bundle=/usr/lib/lv2/combvane.lv2
  for p in manifest.ttl combvane.ttl combvane.so; do
    grep -qx "$lv2_bundle/$p" "$work/paths.txt" || fail "the package lacks $lv2_bundle/$p"
  done
fi
# Every ELF file is built for the package's architecture.
machine="$(case "$arch" in amd64) echo x86-64 ;; arm64) echo 'ARM aarch64' ;; esac)"
dpkg-deb -x "$deb" "$work/unpacked"
while read -r p; do
  if [ -f "$work/unpacked$p" ]; then
    kind="$(file -b "$work/unpacked$p")"
    case "$kind" in
      ELF*) grep -q "^ELF 64-bit LSB .*, $machine," <<<"$kind" || fail "$p is not for $arch: $kind" ;;
    esac
  fi
done <"$work/paths.txt"

if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  echo "check-deb: $arch package on a $(dpkg --print-architecture) machine: not installed here"
  exit 0
fi

# 3. Installed on this machine, serialised with other runs of this check.
lock=/var/lock/combvane-dpkg.lock
exec 9>>"$lock"
flock 9
installed_here=0
cleanup() {
  if [ "$installed_here" = 1 ]; then
    echo "check-deb: removing the package after a failure" >&2
    dpkg --purge combvane >/dev/null 2>&1 || echo "check-deb: could not remove combvane" >&2
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if dpkg-query -W -f='${Status}\n' combvane 2>/dev/null | grep -qv '^unknown\|not-installed'; then
  fail "a combvane package is already installed here ($(dpkg-query -W combvane)); not touching it"
fi
while read -r p; do
  if [ -e "$p" ] && [ ! -d "$p" ]; then
    fail "$p already exists (installed by hand?); not overwriting it"
  fi
done <"$work/paths.txt"
[ -e "$bundle" ] && fail "$bundle already exists (installed by hand?); not touching it"
# The folders that exist before, which removing the package must leave.
while read -r p; do
  if [ -d "$p" ]; then echo "$p"; fi
done <"$work/paths.txt" >"$work/dirs-before.txt"

installed_here=1
dpkg -i "$deb" >"$work/dpkg-install.txt" 2>&1 || { cat "$work/dpkg-install.txt"; fail "dpkg -i"; }
dpkg-query -W -f='${Status}\n' combvane | grep -qx 'install ok installed' || fail "not installed"
dpkg -V combvane || fail "installed files differ from the package's md5sums"

# Ardour: private configuration and cache, no VST3_PATH or LV2_PATH, no display.
ardour_env=(env -u DISPLAY -u VST3_PATH -u LV2_PATH "XDG_CONFIG_HOME=$work/ardour/config"
            "XDG_CACHE_HOME=$work/ardour/cache" "XDG_DATA_HOME=$work/ardour/data"
            "HOME=$work/ardour/home")
mkdir -p "$work/ardour/config" "$work/ardour/cache" "$work/ardour/data" "$work/ardour/home"
# The scanner trusts a cache file only if the module is older than it (whole seconds); the
# package's time stamps are its changelog's date.
so="$bundle/Contents/$arch_dir/combvane.so"
[ "$(stat -c %Y "$so")" -lt "$(( $(date +%s) - 1 ))" ] || fail "$so is not older than now"
# Its exit status says nothing about success: the cache file does.
"${ardour_env[@]}" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -v \
  -f "$bundle" >"$work/ardour/scan.txt" 2>&1 </dev/null || true
mapfile -t caches < <(find "$work/ardour/cache/ardour7/vst" -name '*.v3i' 2>/dev/null)
[ ${#caches[@]} -eq 1 ] || { cat "$work/ardour/scan.txt"; fail "scanner cache files: ${#caches[@]}"; }
for attr in "bundle=\"$bundle\"" "module=\"$so\"" 'uid="3347F70263444985B2010E0E7FD7CD3F"' \
            'name="Lumendrift comb filter example"' 'vendor="Quimbrel"' 'category="Fx|Delay"'; do
  grep -qF "$attr" "${caches[0]}" || { cat "${caches[0]}"; fail "scanner cache lacks $attr"; }
done
"${ardour_env[@]}" ardour7-lua "$here/list-plugins.lua" "$work/ardour/session" \
  >"$work/ardour/list.txt" 2>&1 </dev/null || { cat "$work/ardour/list.txt"; fail "ardour7-lua"; }
grep -qx "plugin VST3 3347F70263444985B2010E0E7FD7CD3F $so Lumendrift comb filter example" \
  "$work/ardour/list.txt" || { grep '^plugin' "$work/ardour/list.txt"; fail "Ardour lacks the VST 3"; }
echo "Ardour 7 finds $bundle in its default folders"

if [ -n "$lv2_bundle" ]; then
  mapfile -t uris < <(grep -o '<[a-z]*:[^>]*>' "$lv2_bundle/manifest.ttl" | tr -d '<>' | sort -u)
  env -u LV2_PATH lv2ls >"$work/lv2ls.txt"
  found=""
  for uri in "${uris[@]}"; do
    if grep -qxF "$uri" "$work/lv2ls.txt"; then found="$uri"; fi
  done
  [ -n "$found" ] || { cat "$work/lv2ls.txt"; fail "lv2ls does not list $lv2_bundle"; }
  grep -q "^plugin LV2 $found " "$work/ardour/list.txt" || fail "Ardour lacks the LV2 edition"
  echo "lv2ls and Ardour 7 list $found"
fi

presets_dir="/usr/share/vst3/presets/Quimbrel/Lumendrift comb filter example"
if [ -x /usr/bin/combvane-host ]; then
  /usr/bin/combvane-host list "$bundle" >"$work/host-list.txt" ||
    fail "combvane-host list $bundle"
  # The factory presets, where VST 3 hosts look for them, read by the plug-in they are for.
  for preset in "$presets_dir"/*.vstpreset; do
    [ -f "$preset" ] || continue
    /usr/bin/combvane-host preset "$preset" "$bundle" >"$work/preset.txt" 2>&1 ||
      { cat "$work/preset.txt"; fail "combvane-host preset $preset $bundle"; }
    echo "preset: $preset"
  done
  grep -q 'Lumendrift comb filter example' "$work/host-list.txt" || fail "combvane-host list"
  /usr/bin/combvane-host render "$bundle" --demo --out "$work/demo.wav" --quiet ||
    fail "combvane-host render --demo"
  # With no bundle named, the installed host takes the installed bundle: it carries no build path,
  # so the bundles in this checkout's build trees (the package's sources) are not in its way.
  root="$(cd "$here/../.." && pwd)"
  grep -qaF "$root/build" /usr/bin/combvane-host && fail "/usr/bin/combvane-host holds $root/build"
  env -u COMBVANE_BUNDLE "HOME=$work/home" /usr/bin/combvane-host render --demo \
    --out "$work/demo-default.wav" >"$work/demo-default.txt" 2>&1 ||
    { cat "$work/demo-default.txt"; fail "combvane-host render --demo without a bundle"; }
  grep -q "^plug-in .* from $bundle\$" "$work/demo-default.txt" ||
    { cat "$work/demo-default.txt"; fail "combvane-host render --demo did not take $bundle"; }
  man -l -Tutf8 /usr/share/man/man1/combvane-host.1.gz >/dev/null 2>&1 ||
    [ ! -x /usr/bin/man ] || fail "the manual page does not format"
  echo "the installed combvane-host renders through the installed bundle"
fi

# Removed: nothing of the package is left but the folders that were there before.
dpkg -r combvane >"$work/dpkg-remove.txt" 2>&1 || { cat "$work/dpkg-remove.txt"; fail "dpkg -r"; }
installed_here=0
status="$(dpkg-query -W -f='${Status}' combvane 2>/dev/null || true)"
case "$status" in
  "" | *not-installed) ;;
  *) fail "still registered after dpkg -r: $status" ;;
esac
left=()
while read -r p; do
  if [ -e "$p" ] && ! grep -qxF "$p" "$work/dirs-before.txt"; then
    left+=("$p")
  fi
done <"$work/paths.txt"
[ ${#left[@]} -eq 0 ] || fail "left after dpkg -r: ${left[*]}"
echo "dpkg -r left nothing behind"
