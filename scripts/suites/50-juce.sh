#!/usr/bin/env bash
# JUCE 7 as a real host: a headless JUCE program (tests/juce, its own CMake project, built
# without -Werror because of JUCE's headers) scans and instantiates the bundle of the main Linux
# tree, checks the parameters as JUCE reports them, compares JUCE's processing with
# combvane-host's rendering sample by sample at 44.1 and 48 kHz, and round-trips the state; the
# same program finds the LV2 bundle through JUCE's LV2 host and compares its audio with the
# VST 3 bundle's in JUCE.
set -euo pipefail
root="${COMBVANE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target combvane combvane_lv2 combvane-host
# The LV2 bundle in a folder of its own for JUCE to search.
rm -rf build/juce/lv2 build/juce/home && mkdir -p build/juce/lv2 build/juce/home
cp -r build/linux/combvane.lv2 build/juce/lv2/
cmake -S tests/juce -B build/juce -DCMAKE_BUILD_TYPE=Release \
  -DCOMBVANE_BUNDLE="$root/build/linux/combvane.vst3" \
  -DCOMBVANE_HOST="$root/build/linux/host/combvane-host" \
  -DCOMBVANE_LV2_BUNDLE="$root/build/juce/lv2/combvane.lv2" >/dev/null
cmake --build build/juce -j "$(nproc)"
# No display is needed. A private home and no LV2_PATH: JUCE's LV2 host sees the bundle's folder
# and the system's LV2 folders only.
env -u DISPLAY -u LV2_PATH HOME="$root/build/juce/home" \
  build/juce/combvane_juce_test_artefacts/Release/combvane_juce_test
