#!/usr/bin/env bash
# The README's first command: installs the packages the build needs, builds the plug-in bundles
# (VST 3 and LV2), the factory presets and the command-line host, renders the built-in demo (a
# short synthesised drum pattern through a musical setting of all five parameters) through the
# bundle, draws the response of the demo's setting (the picture in the README), and prints where
# the WAV and the picture are.
# Its own build tree (build/demo) has no tests, so it needs no test packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
cd "$root"
bash "$here/deps.sh" build
build="$root/build/demo"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOMBVANE_BUILD_TESTS=OFF \
  -DCOMBVANE_BUILD_BENCH=OFF -DCOMBVANE_BUILD_HOST=ON
# Both editions and the factory presets, as the packages have them: nothing in build/demo is
# half-built (an LV2 host scanning it finds a whole bundle).
cmake --build "$build" -j "$(nproc)" --target combvane combvane_lv2 combvane-host combvane_presets
mkdir -p "$root/out"
wav="$root/out/combvane-demo.wav"
svg="$root/out/combvane-demo-response.svg"
"$build/host/combvane-host" render "$build/combvane.vst3" --demo --out "$wav"
echo
"$build/host/combvane-host" response "$build/combvane.vst3" --demo --out "$svg"
echo
echo "bundle: $build/combvane.vst3"
echo "LV2:    $build/combvane.lv2"
echo "presets: $build/presets"
echo "host:   $build/host/combvane-host"
echo "demo:   $wav"
echo "response picture: $svg"
