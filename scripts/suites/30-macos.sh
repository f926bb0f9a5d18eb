#!/usr/bin/env bash
# macOS cross build (clang, ld64.lld, our own minimal SDK): the whole plug-in tree compiled with
# warnings as errors, the dylib bundle, and its static checks (nothing can run without a Mac).
# Then, with all three trees present, the package target and the archive's layout (the LV2
# bundle beside the Linux VST 3 bundle).
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
cmake --preset macos
cmake --build --preset macos -j "$(nproc)"
ctest --preset macos

if [ -f build/linux/CMakeCache.txt ] && [ -f build/windows/CMakeCache.txt ]; then
  cmake --build --preset package
  archive="$(ls build/linux/package/combvane-*[0-9].zip)"
  listing="$(cmake -E tar tf "$archive")"
  for f in INSTALL.txt \
           Linux/combvane.vst3/Contents/x86_64-linux/combvane.so \
           Linux/combvane.lv2/manifest.ttl Linux/combvane.lv2/combvane.ttl \
           Linux/combvane.lv2/presets.ttl Linux/combvane.lv2/combvane.so \
           Windows/combvane.vst3/Contents/x86_64-win/combvane.vst3 \
           macOS/combvane.vst3/Contents/MacOS/combvane \
           macOS/combvane.vst3/Contents/Info.plist \
           macOS/combvane.vst3/Contents/PkgInfo; do
    grep -qx "combvane-[0-9.]*/$f" <<<"$listing" || { echo "$archive lacks $f"; exit 1; }
  done
  echo "package: $archive"
fi
