#!/usr/bin/env bash
# JUCE 7 as a real host: a headless JUCE program (tests/juce, its own CMake project, built
# without -Werror because of JUCE's headers) scans and instantiates the bundle of the main Linux
# tree, checks the parameters as JUCE reports them, compares JUCE's processing with
# combvane-host's rendering sample by sample at 44.1 and 48 kHz, and round-trips the state.
set -euo pipefail
root="${COMBVANE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target combvane combvane-host
cmake -S tests/juce -B build/juce -DCMAKE_BUILD_TYPE=Release \
  -DCOMBVANE_BUNDLE="$root/build/linux/combvane.vst3" \
  -DCOMBVANE_HOST="$root/build/linux/host/combvane-host" >/dev/null
cmake --build build/juce -j "$(nproc)"
# No display and no home directory are needed.
env -u DISPLAY build/juce/combvane_juce_test_artefacts/Release/combvane_juce_test
