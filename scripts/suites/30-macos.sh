#!/usr/bin/env bash
# macOS cross build (clang, ld64.lld, our own minimal SDK): the whole plug-in tree compiled with
# warnings as errors for x86-64 and arm64, the universal dylib bundle, and its static checks with
# the code signatures (nothing can run without a Mac). Then, with the trees of every platform
# present, the package target and the archive's layout (the LV2 bundles beside the Linux VST 3
# bundle).
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
cmake --preset macos
cmake --build --preset macos -j "$(nproc)"
ctest --preset macos

if [ -f build/linux/CMakeCache.txt ] && [ -f build/linux-aarch64/CMakeCache.txt ] &&
   [ -f build/windows/CMakeCache.txt ]; then
  cmake --build --preset package
  archive="$(ls build/linux/package/combvane-*[0-9].zip)"
  listing="$(cmake -E tar tf "$archive")"
  # Each platform's bundle, and all of them merged into the one at the top.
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
  # The merged bundle's modules are the platform bundles' own files.
  unpacked="build/package-layout"
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  cmake -E chdir "$unpacked" cmake -E tar xf "$(realpath "$archive")"
  top="$(ls -d "$unpacked"/combvane-*)"
  for f in Linux/combvane.vst3/Contents/x86_64-linux/combvane.so \
           Linux/combvane.vst3/Contents/aarch64-linux/combvane.so \
           Windows/combvane.vst3/Contents/x86_64-win/combvane.vst3 \
           macOS/combvane.vst3/Contents/MacOS/combvane; do
    cmp "$top/$f" "$top/${f#*/}" || { echo "merged bundle: ${f#*/} differs from $f"; exit 1; }
  done
  # Each LV2 bundle holds its own processor's module.
  for pair in "Linux:Advanced Micro Devices X86-64" "Linux-aarch64:AArch64"; do
    machine=$(readelf -h "$top/${pair%%:*}/combvane.lv2/combvane.so" | sed -n 's/^ *Machine: *//p')
    [ "$machine" = "${pair#*:}" ] || { echo "${pair%%:*}/combvane.lv2: machine $machine"; exit 1; }
  done
  echo "package: $archive"
fi
