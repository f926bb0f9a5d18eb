#!/usr/bin/env bash
# The Debian packages of combvane for one architecture, as a user gets them:
#
#   check-deb.sh WORK_DIR combvane_*.deb [combvane-host_*.deb]
#
# 1. lintian finds no error and no warning in either (overridden tags are shown with reasons);
# 2. the contents: combvane has the bundle in /usr/lib/vst3 (the LV2 edition in /usr/lib/lv2 if
#    packaged) and depends on nothing but the libc6 that has the newest symbol version its
#    modules bind (glibc 2.17 at most, so it installs on older releases); combvane-host has the
#    program and its manual page (no line wider than 80 columns) and suggests combvane; both
#    have their documentation, everything owned by root, every ELF file for the package's
#    architecture and linked to bind its symbols at load time;
# 3. on a machine of the packages' architecture: both installed together with dpkg -i, found by
#    Ardour 7 in its default VST 3 folders without any configuration (its scanner's cache file
#    for the installed bundle, then its plug-in list), the LV2 edition (if packaged) listed by
#    lv2ls and Ardour, the installed combvane-host renders through the installed bundle (also
#    when none is named) and reads the factory presets (if packaged) in the VST 3 preset folder;
#    both removed with dpkg -r, after which nothing of either is left.
#
# This installs into the machine's system folders, so it refuses to run when a combvane package or
# any of the packages' files is already there, serialises its dpkg calls with other runs of this
# check (flock on a lock under /var/lock), and removes the packages whatever happens. Needs root.
set -euo pipefail
work="$1"
shift
debs=()
for d in "$@"; do debs+=("$(realpath "$d")"); done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
fail() {
  echo "check-deb: $*" >&2
  exit 1
}

arch="$(dpkg-deb -f "${debs[0]}" Architecture)"
arch_dir="$(case "$arch" in amd64) echo x86_64-linux ;; arm64) echo aarch64-linux ;; esac)"
[ -n "$arch_dir" ] || fail "unexpected architecture $arch"
machine="$(case "$arch" in amd64) echo x86-64 ;; arm64) echo 'ARM aarch64' ;; esac)"
packages=()
bundle=/usr/lib/vst3/combvane.vst3
lv2_bundle=""
: >"$work/paths.txt"
for deb in "${debs[@]}"; do
  package="$(dpkg-deb -f "$deb" Package)"
  packages+=("$package")
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: not for $arch"
  echo "--- $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Architecture Depends Suggests Breaks Replaces Installed-Size
  pw="$work/$package"
  mkdir -p "$pw"

  # 1. lintian.
  # Overridden tags are shown (O:) with their reasons (N:); an error (E:) or a warning (W:) fails.
  echo "--- lintian --show-overrides"
  lintian --fail-on none --show-overrides "$deb" >"$pw/lintian.txt" 2>&1 ||
    { cat "$pw/lintian.txt"; fail "lintian could not check $package"; }
  grep -v '^running with root' "$pw/lintian.txt" || true
  grep -q '^[EW]: ' "$pw/lintian.txt" && fail "lintian: errors or warnings above"

  # 2. Contents: paths without the leading ".", and owners.
  dpkg-deb -c "$deb" >"$pw/contents.txt"
  awk '{ sub(/^\./, "", $6); print $6 }' "$pw/contents.txt" | sed 's|/$||; /^$/d' >"$pw/paths.txt"
  cat "$pw/paths.txt" >>"$work/paths.txt"
  awk '$2 != "root/root" { print }' "$pw/contents.txt" | grep . && fail "files not owned by root"
  grep -v '^/usr\(/\|$\)' "$pw/paths.txt" && fail "files outside /usr"
  expected=("/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.Debian.gz")
  case "$package" in
    combvane)
      expected+=("$bundle/Contents/$arch_dir/combvane.so" "$bundle/Contents/Resources/moduleinfo.json")
      grep '^/usr/bin' "$pw/paths.txt" && fail "combvane has programs: they belong to combvane-host"
      if grep -qx /usr/lib/lv2/combvane.lv2 "$pw/paths.txt"; then
        lv2_bundle=/usr/lib/lv2/combvane.lv2
        for p in manifest.ttl combvane.ttl combvane.so; do expected+=("$lv2_bundle/$p"); done
      fi
      ;;
    combvane-host)
      expected+=(/usr/bin/combvane-host /usr/share/man/man1/combvane-host.1.gz)
      [ "$(dpkg-deb -f "$deb" Suggests)" = combvane ] || fail "combvane-host does not suggest combvane"
      grep "^$bundle\|^/usr/lib/lv2" "$pw/paths.txt" && fail "combvane-host has the bundles"
      ;;
    *) fail "unexpected package $package" ;;
  esac
  for p in "${expected[@]}"; do
    grep -qx "$p" "$pw/paths.txt" || fail "$package lacks $p"
  done

  # Every ELF file is built for the package's architecture and binds its symbols at load time
  # (-z now); the newest C library symbol version the package's modules bind.
  dpkg-deb -x "$deb" "$pw/unpacked"
  newest=""
  while read -r p; do
    f="$pw/unpacked$p"
    [ -f "$f" ] || continue
    kind="$(file -b "$f")"
    case "$kind" in
      ELF*)
        grep -q "^ELF 64-bit LSB .*, $machine," <<<"$kind" || fail "$p is not for $arch: $kind"
        readelf -d "$f" | grep -q 'FLAGS.*\bNOW\b' || fail "$p binds its symbols lazily (no -z now)"
        for v in $(objdump -T "$f" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV); do
          newest="$(printf '%s\n%s\n' "$newest" "$v" | sed '/^$/d' | sort -V | tail -n 1)"
        done
        ;;
    esac
  done <"$pw/paths.txt"
  if [ "$package" = combvane ]; then
    # Only the C library, at the version of the newest symbol version the modules bind, which
    # stays at glibc 2.17 or older (Debian 11 has 2.31, Ubuntu 20.04 2.31).
    depends="$(dpkg-deb -f "$deb" Depends)"
    [ "$depends" = "libc6 (>= $newest)" ] ||
      fail "combvane depends on '$depends', its modules on GLIBC_$newest"
    [ "$(printf '%s\n2.17\n' "$newest" | sort -V | tail -n 1)" = 2.17 ] ||
      fail "the modules bind GLIBC_$newest, newer than 2.17"
    echo "combvane: depends on $depends, the newest symbol version its modules bind"
  else
    # The manual page formats, and no line is wider than a terminal of 80 columns.
    man_page="$pw/unpacked/usr/share/man/man1/combvane-host.1.gz"
    if [ -x /usr/bin/man ]; then
      MANWIDTH=80 man -l -Tutf8 "$man_page" 2>"$pw/man-errors.txt" | col -b >"$pw/man.txt" ||
        { cat "$pw/man-errors.txt"; fail "the manual page does not format"; }
      [ ! -s "$pw/man-errors.txt" ] || { cat "$pw/man-errors.txt"; fail "the manual page warns"; }
      wide="$(awk 'length > 80' "$pw/man.txt")"
      [ -z "$wide" ] || fail "manual page lines wider than 80 columns:"$'\n'"$wide"
      grep -q '^ *\-\-demo' "$pw/man.txt" || fail "the manual page lacks the subcommands' options"
    fi
  fi
done
[ "${packages[0]}" = combvane ] || fail "the first package must be combvane"

if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  echo "check-deb: $arch packages on a $(dpkg --print-architecture) machine: not installed here"
  exit 0
fi

# 3. Installed on this machine, serialised with other runs of this check.
lock=/var/lock/combvane-dpkg.lock
exec 9>>"$lock"
flock 9
installed_here=0
cleanup() {
  if [ "$installed_here" = 1 ]; then
    echo "check-deb: removing the packages after a failure" >&2
    dpkg --purge "${packages[@]}" >/dev/null 2>&1 || echo "check-deb: could not remove ${packages[*]}" >&2
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

for package in combvane combvane-host; do
  if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qv '^unknown\|not-installed'; then
    fail "a $package package is already installed here ($(dpkg-query -W "$package")); not touching it"
  fi
done
while read -r p; do
  if [ -e "$p" ] && [ ! -d "$p" ]; then
    fail "$p already exists (installed by hand?); not overwriting it"
  fi
done <"$work/paths.txt"
[ -e "$bundle" ] && fail "$bundle already exists (installed by hand?); not touching it"
# The folders that exist before, which removing the packages must leave.
while read -r p; do
  if [ -d "$p" ]; then echo "$p"; fi
done <"$work/paths.txt" >"$work/dirs-before.txt"

installed_here=1
dpkg -i "${debs[@]}" >"$work/dpkg-install.txt" 2>&1 || { cat "$work/dpkg-install.txt"; fail "dpkg -i"; }
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$package" | grep -qx 'install ok installed' ||
    fail "$package not installed"
  dpkg -V "$package" || fail "installed files of $package differ from the package's md5sums"
done
echo "installed together: ${packages[*]}"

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
if printf '%s\n' "${packages[@]}" | grep -qx combvane-host; then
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
  echo "the installed combvane-host renders through the installed bundle"
fi

# Removed: nothing of either package is left but the folders that were there before.
dpkg -r "${packages[@]}" >"$work/dpkg-remove.txt" 2>&1 || { cat "$work/dpkg-remove.txt"; fail "dpkg -r"; }
installed_here=0
for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
  case "$status" in
    "" | *not-installed) ;;
    *) fail "$package still registered after dpkg -r: $status" ;;
  esac
done
left=()
while read -r p; do
  if [ -e "$p" ] && ! grep -qxF "$p" "$work/dirs-before.txt"; then
    left+=("$p")
  fi
done <"$work/paths.txt"
[ ${#left[@]} -eq 0 ] || fail "left after dpkg -r: ${left[*]}"
echo "dpkg -r ${packages[*]} left nothing behind"
