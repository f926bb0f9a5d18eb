#!/usr/bin/env bash
# Builds the plug-in bundle and prints where it is.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$(dirname "$here")"
bash "$here/deps.sh" build
cmake --preset linux -DCOMBVANE_BUILD_TESTS=OFF
cmake --build --preset linux -j "$(nproc)"
echo "bundle: $(pwd)/build/linux/combvane.vst3"
