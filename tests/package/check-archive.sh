#!/usr/bin/env bash
# The layout of the archive the package target writes (combvane-<version>.zip): each platform's
# bundle in a folder of its own and all of them merged into the one at the top, the merged
# bundle's modules the platform bundles' own files, and each LV2 bundle holding its own
# processor's module. Usage: check-archive.sh ARCHIVE WORK_FOLDER
set -euo pipefail
archive="$1"
unpacked="$2"
listing="$(cmake -E tar tf "$archive")"
for f in INSTALL.txt \
         {Linux/,}combvane.vst3/Contents/x86_64-linux/combvane.so \
         {Linux/,}combvane.vst3/Contents/aarch64-linux/combvane.so \
         {Windows/,}combvane.vst3/Contents/x86_64-win/combvane.vst3 \
         {macOS/,}combvane.vst3/Contents/MacOS/combvane \
         {macOS/,}combvane.vst3/Contents/Info.plist \
         {macOS/,}combvane.vst3/Contents/PkgInfo \
         {Linux/,Windows/,macOS/,}combvane.vst3/Contents/Resources/moduleinfo.json \
         {Linux,Linux-aarch64}/combvane.lv2/{manifest.ttl,combvane.ttl,presets.ttl,combvane.so}; do
  grep -qx "combvane-[0-9.]*/$f" <<<"$listing" || { echo "$archive lacks $f"; exit 1; }
done
rm -rf "$unpacked" && mkdir -p "$unpacked"
cmake -E chdir "$unpacked" cmake -E tar xf "$(realpath "$archive")"
top="$(ls -d "$unpacked"/combvane-*)"
for f in Linux/combvane.vst3/Contents/x86_64-linux/combvane.so \
         Linux/combvane.vst3/Contents/aarch64-linux/combvane.so \
         Windows/combvane.vst3/Contents/x86_64-win/combvane.vst3 \
         macOS/combvane.vst3/Contents/MacOS/combvane; do
  cmp "$top/$f" "$top/${f#*/}" || { echo "merged bundle: ${f#*/} differs from $f"; exit 1; }
done
for pair in "Linux:Advanced Micro Devices X86-64" "Linux-aarch64:AArch64"; do
  machine=$(readelf -h "$top/${pair%%:*}/combvane.lv2/combvane.so" | sed -n 's/^ *Machine: *//p')
  [ "$machine" = "${pair#*:}" ] || { echo "${pair%%:*}/combvane.lv2: machine $machine"; exit 1; }
done
echo "archive layout: $archive"
