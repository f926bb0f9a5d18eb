#!/usr/bin/env bash
# The packages users install, as the package target writes them into build/linux/package: the
# checksums, the layout of the archive (tests/package/check-archive.sh) and of the macOS zip, what
# INSTALL.txt tells users of unsigned software, the archive's Linux modules the same as the Debian
# packages', the Debian packages checked by lintian and installed together, found by Ardour, used
# and removed on this machine (tests/package/check-deb.sh), the Windows installer run, used and
# uninstalled under Wine (tests/package/check-installer.sh), the plug-in package installed and its
# bundles loaded on Debian 11 in a chroot (tests/package/check-old-release.sh), and the package
# target built a second time from a copy of the sources, giving the same SHA256SUMS
# (tests/package/check-reproducible.sh). Builds the preset trees the package takes its bundles
# from if an earlier suite has not.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
# The linux preset's tree and the trees it names in COMBVANE_PACKAGE_TREES (build/<preset>).
cmake --preset linux >/dev/null
trees="$(sed -n 's/^COMBVANE_PACKAGE_TREES:[A-Z]*=//p' build/linux/CMakeCache.txt | tr ';' ' ')"
for preset in linux $(for t in $trees; do basename "$t"; done); do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done
cmake --build --preset package
out=build/linux/package
work=build/package-test

echo "--- $out"
(cd "$out" && ls -l && sha256sum -c SHA256SUMS)
# SHA256SUMS covers exactly the files of the folder.
diff <(cd "$out" && ls | grep -vx SHA256SUMS | LC_ALL=C sort) \
     <(awk '{ print $2 }' "$out/SHA256SUMS" | LC_ALL=C sort) ||
  { echo "SHA256SUMS does not list exactly the files in $out"; exit 1; }
for f in "$out"/combvane-*[0-9].zip "$out"/combvane_*_amd64.deb "$out"/combvane-host_*_amd64.deb \
         "$out"/combvane_*_arm64.deb "$out"/combvane-*-setup.exe "$out"/combvane-*-macos.zip; do
  [ -f "$f" ] || { echo "the package target wrote no $f"; exit 1; }
done

# The archive: every platform's bundle, the merged bundle and the LV2 bundles.
bash tests/package/check-archive.sh "$(ls "$out"/combvane-*[0-9].zip)" "$work/archive"

# The macOS zip: the bundle, INSTALL.txt, and the archive's factory presets.
listing="$(cmake -E tar tf "$out"/combvane-*-macos.zip | sed 's|^[^/]*/||')"
expected=(INSTALL.txt combvane.vst3/Contents/MacOS/combvane combvane.vst3/Contents/Info.plist
          combvane.vst3/Contents/PkgInfo)
mapfile -t -O ${#expected[@]} expected < <(cmake -E tar tf "$out"/combvane-*[0-9].zip |
                                          sed -n 's|^[^/]*/\(Presets/.*\.vstpreset\)$|\1|p')
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$listing" || { echo "macOS zip lacks $f"; exit 1; }
done

# What users of each platform read about the warnings for unsigned software: the archive's
# INSTALL.txt (macOS quarantine and Windows SmartScreen), the macOS zip's (quarantine).
abs_out="$(realpath "$out")"
rm -rf "$work/texts"
mkdir -p "$work/texts"
(cd "$work/texts" && cmake -E tar xf "$abs_out"/combvane-*[0-9].zip &&
   cmake -E tar xf "$abs_out"/combvane-*-macos.zip)
for pair in "combvane-*[0-9]/INSTALL.txt:xattr -dr com.apple.quarantine" \
            "combvane-*[0-9]/INSTALL.txt:Privacy & Security" \
            "combvane-*[0-9]/INSTALL.txt:Run anyway" \
            "combvane-*-macos/INSTALL.txt:xattr -dr com.apple.quarantine" \
            "combvane-*-macos/INSTALL.txt:Privacy & Security"; do
  file="$(ls "$work"/texts/${pair%%:*})"
  grep -qF "${pair#*:}" "$file" || { echo "${pair%%:*} does not say \"${pair#*:}\""; exit 1; }
done

# The archive ships the same stripped Linux modules as the Debian packages.
for pair in "amd64:Linux/combvane.vst3/Contents/x86_64-linux/combvane.so:/usr/lib/vst3/combvane.vst3/Contents/x86_64-linux/combvane.so" \
            "amd64:Linux/combvane.lv2/combvane.so:/usr/lib/lv2/combvane.lv2/combvane.so" \
            "arm64:Linux/combvane.vst3/Contents/aarch64-linux/combvane.so:/usr/lib/vst3/combvane.vst3/Contents/aarch64-linux/combvane.so" \
            "arm64:Linux-aarch64/combvane.lv2/combvane.so:/usr/lib/lv2/combvane.lv2/combvane.so"; do
  IFS=: read -r arch in_zip in_deb <<<"$pair"
  zip_file="$(ls "$work"/texts/combvane-*[0-9]/"$in_zip")"
  deb="$(ls "$out"/combvane_*_"$arch".deb)"
  cmp "$zip_file" <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$in_deb") ||
    { echo "$in_zip in the archive differs from $in_deb in $(basename "$deb")"; exit 1; }
done
echo "the archive's Linux modules are the Debian packages' stripped files"

# Every Debian package has the archive's factory presets in the system's VST 3 preset folder.
mkdir -p "$work"
cmake -E tar tf "$out"/combvane-*[0-9].zip | sed -n 's|^[^/]*/Presets/||p' | grep . |
  LC_ALL=C sort >"$work/presets.txt" || true
for deb in "$out"/combvane_*.deb; do
  dpkg-deb -c "$deb" | sed -n 's|.*/usr/share/vst3/presets/Quimbrel/[^/]*/\(..*\)$|\1|p' |
    LC_ALL=C sort | diff "$work/presets.txt" - ||
    { echo "$deb: the factory presets differ from the archive's (< archive, > package)"; exit 1; }
done

# Each architecture's packages: combvane, and combvane-host where the tree builds it.
for arch in amd64 arm64; do
  bash tests/package/check-deb.sh "$work/deb-$arch" "$out"/combvane_*_"$arch".deb \
    $(ls "$out"/combvane-host_*_"$arch".deb 2>/dev/null)
done
bash tests/package/check-installer.sh "$out" build/windows build/linux "$work/windows"
# The plug-in package on Debian 11, in a chroot made from this machine's Debian mirror.
bash tests/package/check-old-release.sh "$work/old-release" "$out"/combvane_*_amd64.deb bullseye
# The same files again from a copy of the sources with other file times, built elsewhere.
bash tests/package/check-reproducible.sh "$work/reproducible" "$out"
